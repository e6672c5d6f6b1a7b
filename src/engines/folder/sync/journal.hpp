#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"
#include "formats/domain/sync_records.hpp"

namespace quorvel::comparison::folder {

inline constexpr std::string_view JOURNAL_FILE = "journal.json";
inline constexpr std::string_view JOURNAL_TEMPORARY = "journal.json.tmp";
inline constexpr std::string_view BACKUPS_GITIGNORE = ".gitignore";
inline constexpr const char* BACKUPS_NOT_OWN =
    "The destination's .quorvel-backups is a link or a file, not a folder of its own, so nothing is changed: its "
    "backups would be written elsewhere. Remove it and try again";

// destination root/.quorvel-backups/<operation id>
std::filesystem::path operation_folder(const std::filesystem::path& destination_root, std::string_view operation_id);

// Refuses a backups folder that is a link or a file. Reads only.
std::expected<void, errors::AppError> ensure_own_backup_folder(const std::filesystem::path& destination_root);
// Writes the record as the operation's journal: a flushed temporary file renamed over the last
// one, its folders created (with the backups folder's ".gitignore") and flushed.
std::expected<void, errors::AppError> write_operation_journal(const std::filesystem::path& destination_root,
                                                              const domain::FolderOperationJournal& journal);
// The modification times of every folder above the planned entries (the root first), so that a
// rollback can put them back. Never fails; what cannot be read is left out.
std::vector<domain::FolderDate> folder_dates(const std::filesystem::path& destination_root,
                                             const std::vector<domain::FolderSyncEntryResult>& entries);
// Removes the journal and every empty folder the operation left, and the backups folder when
// nothing else is in it. Never removes a backup; reports nothing.
void remove_operation_files(const std::filesystem::path& destination_root, std::string_view operation_id);

// A UTC time in RFC 3339 form with the offset +00:00 and 0, 3, 6 or 9 fraction digits, as many as
// it needs.
std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds);
std::string created_at_now();

}  // namespace quorvel::comparison::folder
