#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/globs.hpp"
#include "engines/folder/scan.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder::archives {

// The folder's filters applied to the members of an archive: hidden names, reserved names,
// ignore and include patterns and the archive's own ".gitignore" members.
struct EntryFilter {
  const FolderCompareOptions& options;
  const GlobSet& ignore;
  const GlobSet& include;

  // One flag per (member path, is-folder) item, true = kept. `prefix` is the archive's relative
  // path in the folder comparison, none for an archive given as a side; the archive's path and
  // password serve to read its ".gitignore" members.
  std::vector<bool> keep(const std::filesystem::path& archive, std::optional<std::string_view> password,
                         std::optional<std::string_view> prefix,
                         const std::vector<std::pair<std::string, bool>>& items) const;
};

// An archive given as a side, listed into that side's entries (implied folders added, members
// filtered), with the reader's warnings about kept members.
std::expected<ScannedSide, errors::AppError> scan_archive_root(const std::filesystem::path& archive,
                                                               std::optional<std::string_view> password,
                                                               const EntryFilter& filter, std::string_view label,
                                                               const std::function<bool()>& cancelled,
                                                               std::uint64_t limit);

// Whether the path names a regular file (links followed) that holds a known archive format.
bool is_archive_root(const std::filesystem::path& path);

// Removes the Mac metadata among an archive root's members: "._" companions of members that are
// there, and "__MACOSX" folders left holding nothing else. Other entries never change.
void leave_out_mac_metadata(EntryMap& entries);

// The single top folder of `entries` that stands for the archive itself: every entry lies in it,
// it is a member folder, and `other` has nothing under that name.
std::optional<std::string> single_folder(const EntryMap& entries, const EntryMap& other);

// Puts the top folder's contents at the root; each entry keeps its relative path and learns the
// one it is compared under.
void unwrap_folder(EntryMap& entries, const std::string& folder);

}  // namespace quorvel::comparison::folder::archives
