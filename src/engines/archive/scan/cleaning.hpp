#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/archive/scan/entry_table.hpp"

namespace quorvel::comparison::archive {

// Member path as compared to member path in the archive.
using UnwrappedPaths = std::map<std::string, std::string>;

// Adds a folder entry for every path of `other` that `entries` lacks but holds members below.
void add_implied_folders(EntryTable& entries, const EntryTable& other);

// The Mac metadata among (path, is-folder) pairs: AppleDouble "._" companions whose file is
// there, and "__MACOSX" folders left holding nothing else. Paths without trailing slashes.
std::unordered_set<std::string> mac_metadata(const std::vector<std::pair<std::string, bool>>& pairs);

// Removes the Mac metadata members from the table.
void leave_out_mac_metadata(EntryTable& entries);

// The single top folder of `entries` that stands for the archive itself, when `other` has no
// member under that name.
std::optional<std::string> single_folder(const EntryTable& entries, const EntryTable& other);

// The warning that a side's top folder is compared as the archive itself.
void note_unwrapped_folder(std::string_view side, const std::optional<std::string>& folder,
                           std::vector<warnings::SourceWarning>& warnings);

// Puts the folder's contents at the root; the new paths mapped to the old.
UnwrappedPaths unwrap_folder(EntryTable& entries, const std::string& folder);

}  // namespace quorvel::comparison::archive
