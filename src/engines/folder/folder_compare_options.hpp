#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "formats/domain/text_options.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::folder {

// What a folder comparison leaves out by name unless told otherwise: version-control and
// operating-system bookkeeping.
std::vector<std::string> default_ignore_patterns();

// How a folder comparison runs: what each side's scan keeps, how a pair of entries is compared,
// whether moves are looked for, and how the finished comparison is filtered, sorted and paged.
// A value-initialized record holds the defaults. Counts are unsigned 64-bit; times are
// milliseconds since 1970-01-01T00:00:00Z.
struct FolderCompareOptions {
  bool recursive = true;
  bool include_hidden = true;
  bool follow_symbolic_links = false;
  bool compare_symbolic_link_targets = true;
  bool ignore_timestamps = true;
  bool compare_permissions = false;
  bool compare_owners = false;
  bool compare_extended_attributes = false;
  bool compare_size = true;
  bool compare_hash = false;
  bool compare_text_content = true;
  bool stop_at_first_difference = true;
  bool trust_same_size_and_date = false;
  bool semantic_comparison = false;
  std::vector<std::string> semantic_ignore_paths;
  bool text_ignore_whitespace = false;
  bool text_trim_whitespace = false;
  bool text_ignore_blank_lines = false;
  bool text_ignore_case = false;
  bool text_ignore_line_endings = false;
  bool text_ignore_comments = false;
  bool text_ignore_all_whitespace = false;
  std::vector<domain::TextIgnoreRule> text_ignore_rules;
  std::optional<std::string> text_number_tolerance;
  bool detect_moves = true;
  std::vector<std::string> ignore_patterns = default_ignore_patterns();
  std::vector<std::string> include_patterns;
  bool case_sensitive = true;
  std::uint64_t timestamp_tolerance_seconds = 0;
  bool ignore_whole_hour_shifts = false;
  std::uint64_t maximum_content_size = 5'242'880;
  bool show_identical = false;
  std::string search;
  // "regex", "glob", or anything else for plain text.
  std::string search_mode = "text";
  std::vector<std::string> status_filters;
  std::string sort_by = "path";
  std::string sort_direction = "asc";
  std::uint64_t offset = 0;
  std::uint64_t limit = 5'000;
  bool warnings_as_differences = false;
  bool compare_archive_contents = true;
  bool respect_gitignore = false;
  bool apply_patterns_inside_archives = false;
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;
  std::optional<std::int64_t> modified_after;
  std::optional<std::int64_t> modified_before;
  std::optional<std::uint32_t> modified_within_days;
  // "left", "right", or anything else for either side.
  std::string filter_side = "either";
  std::optional<std::string> newer_side;
  std::optional<std::string> change_kind;
  std::string containing;
  bool reuse_scan = false;

  friend bool operator==(const FolderCompareOptions&, const FolderCompareOptions&) = default;
};

// Options from a JSON object with camelCase keys over the defaults (unknown keys skipped), or
// from an array of values in field order. The first value of a wrong type or range fails.
std::expected<FolderCompareOptions, errors::AppError> read_folder_compare_options(const value::Value& v);

// Every field in order, each with its name and an unambiguous value: two records give the same
// text exactly when they are equal.
std::string options_text(const FolderCompareOptions& options);

}  // namespace quorvel::comparison::folder
