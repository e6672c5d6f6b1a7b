#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/app_error.hpp"
#include "engines/folder/sync/exact_names.hpp"
#include "engines/folder/sync/exclusions.hpp"
#include "engines/folder/sync/request_records.hpp"
#include "formats/domain/sync_records.hpp"

namespace quorvel::comparison::folder {

inline constexpr const char* MOVE_CHANGED = "A detected move changed after comparison; refresh before synchronizing";
inline constexpr const char* MOVE_TARGET_TAKEN =
    "{} cannot be moved to {}, as the destination already holds an entry by that name as its disk reads names; "
    "rename or remove that entry first";
inline constexpr const char* NAME_CLASH =
    "{} differs only by letter case or Unicode form from an existing entry, which this synchronization keeps; select "
    "both entries and choose Mirror destination, or turn off Case-sensitive paths in Folder options";
inline constexpr const char* IN_PLACE_ALREADY =
    "{} is in place already: only the letter case of a folder it is in differs; synchronize that folder to rename it";
// Files are compared in blocks of this size.
inline constexpr std::size_t COMPARE_BLOCK = 65'536;

// The identities of destination entries the plan deletes or moves away: a copy may take their names.
EntryIdentities entry_set(const std::filesystem::path& root, const std::vector<std::string>& relatives);

// Appends what differs inside two folders that exist on both sides: copies of new and differing
// entries, and the folders whose own attributes differ (deepest first). Entries only at the
// destination stay.
std::expected<void, errors::AppError> folder_update_items(const std::filesystem::path& source_root,
                                                          const std::filesystem::path& destination_root,
                                                          const SyncItem& item, SyncExclusions* exclusions,
                                                          std::vector<PlannedCopy>& copies,
                                                          std::vector<std::pair<std::string, std::string>>& attributes);

domain::FolderSyncEntryResult planned_entry(const std::filesystem::path& destination_root, std::string_view relative,
                                            std::string_view action, std::optional<std::string> source,
                                            std::optional<std::string> replaced);
// "metadata:" or "content:" and the fingerprint of the tree at the path.
std::expected<std::string, errors::AppError> intended_fingerprint(const std::filesystem::path& path, bool by_metadata);

// The ordered changes of a request: moves, deletions, copies, then folder attributes; and one note
// per move found in place already. Reads only.
struct SyncPlan {
  std::vector<domain::FolderSyncEntryResult> entries;
  std::vector<std::string> notes;
};
std::expected<SyncPlan, errors::AppError> plan_mutation(const std::filesystem::path& destination_root,
                                                        const std::filesystem::path& source_root,
                                                        const MutationRequest& request, ExactNames& names);

}  // namespace quorvel::comparison::folder
