#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "engines/folder/sync/disk.hpp"
#include "engines/folder/sync/request_records.hpp"
#include "formats/domain/sync_records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// The checked entry point of a synchronization: refuses what cannot be done safely (archive or
// snapshot roots, overlapping roots, an empty selection, entries changed since the comparison, too
// little free space), leaves out archive members with a note, finds the moves both halves of
// which were selected, and hands the normalized request to the run. Nothing is written before
// the run starts.
std::expected<domain::FolderSyncResult, errors::AppError> synchronize_entries_checked_with_options(
    const std::filesystem::path& left_root, const std::filesystem::path& right_root,
    std::vector<domain::FolderSyncExpectation> expectations, std::string direction, CopySettings copy_settings,
    const Disk& disk = real_disk());

// The same with the run to hand the checked request to (tests watch what it receives).
using RunMutation = std::function<
    std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError>(
        MutationRequest)>;
std::expected<domain::FolderSyncResult, errors::AppError> synchronize_entries_checked(
    const std::filesystem::path& left_root, const std::filesystem::path& right_root,
    std::vector<domain::FolderSyncExpectation> expectations, std::string direction, CopySettings copy_settings,
    const Disk& disk, const RunMutation& run);

// Refuses one folder given twice (also under two names) or one folder inside the other.
std::expected<void, errors::AppError> validate_distinct_roots(const std::filesystem::path& left,
                                                              const std::filesystem::path& right,
                                                              const Disk& disk = real_disk());

// The move pairs of a selection: an entry only the source has and an entry only the destination
// has that the comparison paired both ways, neither below another selected folder.
std::vector<MovePair> move_pairs(const std::vector<domain::FolderSyncExpectation>& expectations,
                                 std::string_view direction);

// "The update copies 1.5 MB into DEST, whose disk has 0.5 MB free, ...".
std::string free_space_refusal(std::uint64_t required, const std::filesystem::path& destination,
                               std::uint64_t available);

namespace archives {
// Whether the path goes through an archive file below the root ("docs/a.zip!/b.txt").
bool inside_archive(const std::filesystem::path& root, std::string_view relative, const Disk& disk = real_disk());
}  // namespace archives

}  // namespace quorvel::comparison::folder
