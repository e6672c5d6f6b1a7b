#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "engines/folder/sync/exact_names.hpp"
#include "engines/folder/sync/request_records.hpp"
#include "formats/domain/sync_records.hpp"

namespace quorvel::comparison::folder {

inline constexpr const char* CHANGED_AFTER_COMPARISON = "{} changed after comparison; refresh before synchronizing";
inline constexpr const char* INVALID_ACTION = "The synchronization journal contains an invalid action";
inline constexpr std::string_view SAVED_ATTRIBUTES = ".quorvel-folder-attributes";

// The folders above the entry that do not exist yet, shallowest first.
std::vector<std::string> missing_ancestors(const std::filesystem::path& root, std::string_view relative);
// Moves an entry whole into the operation's backup, remembering it for later comparisons.
std::expected<void, errors::AppError> move_into_backup(const std::filesystem::path& entry,
                                                       const std::filesystem::path& backup);
// Removes a file, a link or a folder tree (giving folders owner access when a removal is denied).
std::expected<void, errors::AppError> remove_entry(const std::filesystem::path& path);
// Removes the listed folders that are empty, deepest first; never fails.
void remove_created_directories(const std::filesystem::path& root, const std::vector<std::string>& folders);
// Flushes the folder holding the path; never fails.
void sync_parent(const std::filesystem::path& path);

// "Could not {action}: {detail}" for an I/O failure; other errors unchanged.
errors::AppError entry_failure(std::string_view action, errors::AppError error);
std::string failure_detail(const errors::AppError& error);
std::string io_failure_detail(const errors::IoError& error);

// Whether the destination still holds what the plan expects for the entry. Reads only.
std::expected<void, errors::AppError> ensure_entry_unchanged(const std::filesystem::path& destination_root,
                                                             const domain::FolderSyncEntryResult& entry,
                                                             ExactNames& names);

// A failed entry, and whether the destination may hold part of its change.
struct ApplyFailure {
  errors::AppError error;
  bool partly_applied = true;
};

// Makes one planned change: copies go to the staging path, the replaced or deleted entry into the
// operation folder, then the copy is renamed into place. Records the folders it creates and the
// fingerprint of what it left at the destination in the entry.
std::expected<void, ApplyFailure> apply_entry(const std::filesystem::path& source_root,
                                              const std::filesystem::path& destination_root,
                                              const std::filesystem::path& operation_folder,
                                              domain::FolderSyncEntryResult& entry, const CopySettings& settings,
                                              ExactNames& names, std::uint64_t& copied_entries);

}  // namespace quorvel::comparison::folder
