#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engines/folder/folder_compare_options.hpp"

namespace quorvel::comparison::request {

// The folder options of a comparison request, a snapshot, a sync or a three-way merge, as the
// user gave them; a value-initialized record means none was given.
struct FolderSettings {
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;
  // Milliseconds since 1970-01-01T00:00:00Z.
  std::optional<std::int64_t> modified_after;
  std::optional<std::int64_t> modified_before;
  std::optional<std::uint64_t> read_up_to;
  std::vector<std::string> excludes;
  std::vector<std::string> includes;
  std::optional<std::string> containing;
  // "left" or "right".
  std::optional<std::string> newer_on;
  // "moved", "permissions" or "content".
  std::optional<std::string> changed_by;
  std::uint64_t date_tolerance = 0;
  bool compare_archive_contents = true;
  bool respect_gitignore = false;
  bool apply_patterns_inside_archives = false;
  bool compare_permissions = false;
  bool compare_owners = false;
  bool compare_extended_attributes = false;
  bool compare_dates = false;
  bool ignore_whole_hours = false;
  bool size_and_date_only = false;
  bool read_when_size_or_date_differ = false;
  bool read_whole_files = false;
  bool ignore_name_case = false;
  bool skip_hidden = false;
  bool keep_links = false;
  bool by_meaning = false;
  bool no_moves = false;

  // The options of a folder comparison with these settings. The text fields stay at their
  // defaults: the runner fills them from the request's text options.
  folder::FolderCompareOptions compare_options(bool warnings_as_differences) const;

  friend bool operator==(const FolderSettings&, const FolderSettings&) = default;
};

}  // namespace quorvel::comparison::request
