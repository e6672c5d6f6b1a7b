/*
 * Takes a failed synchronization back out of the destination folder and words the error the user
 * sees. abort_mutation walks the applied entries from last to first and hands them to undo_entry,
 * which reverses each by its action: a created entry is removed, a replaced or deleted one returns
 * from the backup folder, a moved one is renamed back, and saved folder attributes are copied
 * back. One ExactNames serves the whole walk. The operation's files are removed and the folder
 * dates set only when no entry failed; a single failure keeps the backups and rewrites the
 * journal.
 */
#include "engines/folder/sync/rollback.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/apply.hpp"
#include "engines/folder/sync/copying.hpp"
#include "engines/folder/sync/exact_names.hpp"
#include "engines/folder/sync/exclusions.hpp"
#include "engines/folder/sync/fingerprint.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/journal.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace calls = platform::sync_calls;

namespace {

constexpr const char* OPERATION_WORD = "synchronization";
constexpr const char* NOTHING_CHANGED = "{}. Nothing was changed";
constexpr const char* ONE_UNDONE = "{}. The one change already made was rolled back, so the destination is as it was before the {}";
constexpr const char* MANY_UNDONE = "{}. The {} changes already made were rolled back, so the destination is as it was before the {}";
constexpr const char* NOT_ALL_UNDONE =
    "{}. The changes already made could not all be rolled back ({}); the backup was kept. Open Undo history to restore it.";

errors::AppError undo_io(errors::IoError error) { return errors::AppError::io(std::move(error)); }

// The message templates go on with a stop of their own, so "disk full." is cut to "disk full"
// first. A text of stops alone becomes empty.
std::string without_final_stops(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Succeeds also when there is nothing to undo, since an entry can fail before its change took
// place. An error means the entry still needs attention. Recorded paths are validated again before
// they are joined to a root and acted on.
std::expected<void, errors::AppError> undo_entry(const std::filesystem::path& root, const std::filesystem::path& folder,
                                                 const domain::FolderSyncEntryResult& entry, ExactNames& names) {
  auto relative = validated_relative(entry.relative_path);
  if (!relative) return std::unexpected(std::move(relative.error()));
  const std::filesystem::path destination = root / *relative;
  // An apply that stopped partway can leave a staged copy, so it goes first. Having none is
  // normal: not found, or a file where a folder should be, both count as already gone, while other
  // errors stop the undo.
  if (entry.staging_relative_path) {
    auto staging = validated_staging(*entry.staging_relative_path);
    if (!staging) return std::unexpected(std::move(staging.error()));
    if (auto safe = ensure_no_linked_ancestors(root, *staging); !safe) return safe;
    auto status = sync_fs::own_status(root / *staging);
    if (status) {
      if (auto removed = remove_entry(root / *staging); !removed) return removed;
    } else if (status.error().io_class != errors::IoClass::NotFound &&
               status.error().io_class != errors::IoClass::NotADirectory) {
      return std::unexpected(undo_io(std::move(status.error())));
    }
  }
  const auto exists = [&](std::string_view path) -> std::expected<bool, errors::AppError> {
    auto found = names.exists(root, path);
    if (!found) return std::unexpected(undo_io(std::move(found.error())));
    return *found;
  };

  if (entry.action == "create") {
    auto there = exists(*relative);
    if (!there) return std::unexpected(std::move(there.error()));
    if (!*there) return {};
    auto status = sync_fs::own_status(destination);
    if (!status) return std::unexpected(undo_io(std::move(status.error())));
    if (auto removed = remove_entry(destination); !removed) return removed;
    // Forgotten once the entry is gone, so that entries undone after this one are not answered
    // from an outdated name.
    names.forget(destination);
    return {};
  }
  if (entry.action == "update" || entry.action == "delete") {
    auto replaced = validated_relative(entry.replaced_relative_path.value_or(entry.relative_path));
    if (!replaced) return std::unexpected(std::move(replaced.error()));
    const std::filesystem::path backup = folder / *replaced;
    // Without a backup there is nothing to put back, so the destination is not touched: removing
    // it would leave neither version.
    if (!sync_fs::own_status(backup)) return {};
    if (entry.action == "update") {
      auto there = exists(*relative);
      if (!there) return std::unexpected(std::move(there.error()));
      if (*there) {
        if (auto removed = remove_written(destination); !removed) return removed;
        names.forget(destination);
      }
    }
    const std::filesystem::path original = root / *replaced;
    // Something else may stand at the original's place by now, for example a file made there after
    // a deletion. It is left alone and the entry fails, which keeps the backup.
    if (sync_fs::own_status(original))
      return std::unexpected(invalid_copy(fmt::format(fmt::runtime(EXISTS_AGAIN), path_string(*replaced))));
    return restore_backup(backup, original);
  }
  if (entry.action == "move") {
    auto from = validated_relative(entry.source_relative_path.value_or(std::string()));
    if (!from) return std::unexpected(std::move(from.error()));
    auto moved = exists(*relative);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (!*moved) return {};
    auto back = exists(*from);
    if (!back) return std::unexpected(std::move(back.error()));
    if (*back) return {};
    const std::filesystem::path original = root / *from;
    // The folder the entry came from may be gone by now, and a rename does not make missing
    // parents.
    if (original.has_parent_path()) {
      if (auto made = sync_fs::create_folders(original.parent_path()); !made)
        return std::unexpected(undo_io(std::move(made.error())));
    }
    if (auto renamed = sync_fs::rename_entry(destination, original); !renamed)
      return std::unexpected(undo_io(std::move(renamed.error())));
    remember_moved_back(original);
    names.forget(destination);
    return {};
  }
  if (entry.action == "attributes") {
    const std::filesystem::path saved = folder / std::string(SAVED_ATTRIBUTES) / *relative;
    if (!is_real_folder(saved) || !is_real_folder(destination)) return {};
    // The saved copy is removed only after it was copied back, so a failed restore still has it.
    if (auto restored = copy_folder_attributes(saved, destination, true); !restored) return restored;
    (void)sync_fs::remove_folder(saved);
    return {};
  }
  return std::unexpected(invalid_copy(INVALID_ACTION));
}

}  // namespace

std::expected<void, errors::AppError> remove_written(const std::filesystem::path& path) {
  // The status is read first so that a missing path is an error, whatever remove_entry makes of
  // one.
  auto status = sync_fs::own_status(path);
  if (!status) return std::unexpected(undo_io(std::move(status.error())));
  return remove_entry(path);
}

errors::AppError abort_mutation(const std::filesystem::path& destination_root,
                                const std::filesystem::path& operation_folder,
                                const domain::FolderOperationJournal& journal,
                                const std::vector<domain::FolderSyncEntryResult>& entries, std::size_t undo_count,
                                std::size_t done_count, const errors::AppError& error) {
  ExactNames names;
  std::vector<domain::FolderSyncEntryResult> kept;
  std::optional<std::string> first_failure;
  // Later entries can rest on earlier ones, so the walk runs backwards. The count is capped at the
  // list's size: an undo_count of 3 with five entries visits the indexes 2, 1 and 0.
  for (std::size_t i = std::min(undo_count, entries.size()); i-- > 0;) {
    const domain::FolderSyncEntryResult& entry = entries[i];
    auto undone = undo_entry(destination_root, operation_folder, entry, names);
    if (undone) {
      // Folders made for the entry can go only after the entry itself has left them.
      remove_created_directories(destination_root, entry.created_directories);
      continue;
    }
    if (!first_failure) first_failure = fmt::format("{}: {}", entry.relative_path, failure_detail(undone.error()));
    // Inserting at the front reverses the backward walk, so the kept entries stay in plan order.
    kept.insert(kept.begin(), entry);
  }
  if (!first_failure) {
    // The dates are set after this, because removing the operation's files changes the root's
    // modification time.
    remove_operation_files(destination_root, journal.operation_id);
    for (const domain::FolderDate& date : journal.folder_dates) {
      const std::filesystem::path folder =
          date.relative_path.empty() ? destination_root : destination_root / date.relative_path;
      (void)sync_fs::set_modified_time(folder, {date.seconds, static_cast<long>(date.nanoseconds)});
    }
    const std::string lead = without_final_stops(failure_detail(error));
    // done_count leaves out an entry that failed partway, while undo_count may include it. If the
    // first entry stops halfway, undo_count is 1 and done_count is 0, and the text says nothing
    // was changed.
    if (done_count == 0) return invalid_copy(fmt::format(fmt::runtime(NOTHING_CHANGED), lead));
    if (done_count == 1) return invalid_copy(fmt::format(fmt::runtime(ONE_UNDONE), lead, OPERATION_WORD));
    return invalid_copy(fmt::format(fmt::runtime(MANY_UNDONE), lead, done_count, OPERATION_WORD));
  }
  domain::FolderOperationJournal rewritten = journal;
  rewritten.pending = true;
  // Only entries that could not be undone stay listed, so the journal no longer names those
  // already back in place.
  if (rewritten.sync_result) rewritten.sync_result->entries = std::move(kept);
  (void)write_operation_journal(destination_root, rewritten);
  return invalid_copy(fmt::format(fmt::runtime(NOT_ALL_UNDONE), failure_detail(error), *first_failure));
}

}  // namespace quorvel::comparison::folder
