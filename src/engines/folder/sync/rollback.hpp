#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <vector>

#include "base/errors/app_error.hpp"
#include "formats/domain/sync_records.hpp"

namespace quorvel::comparison::folder {

inline constexpr const char* EXISTS_AGAIN = "{} exists again; move it away before restoring the original";

// Undoes the first `undo_count` entries, last first, and words the failure: with everything
// undone the operation's files go and the folder times come back; otherwise the journal is kept
// (pending, listing what still needs attention) with the backups. Always an error.
errors::AppError abort_mutation(const std::filesystem::path& destination_root,
                                const std::filesystem::path& operation_folder,
                                const domain::FolderOperationJournal& journal,
                                const std::vector<domain::FolderSyncEntryResult>& entries, std::size_t undo_count,
                                std::size_t done_count, const errors::AppError& error);

// Removes what stands at the path (an error when nothing does).
std::expected<void, errors::AppError> remove_written(const std::filesystem::path& path);

}  // namespace quorvel::comparison::folder
