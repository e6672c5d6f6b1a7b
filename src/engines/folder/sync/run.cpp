/*
 * Carries a synchronization from request to result as one operation that is rolled back when a
 * step fails. run_checked picks source and destination, plans the entries, names their staging
 * paths and writes a pending journal before the first entry is applied. Entries are then checked
 * and applied in plan order, and a failure goes to abort_mutation with the number to undo. At the
 * end the journal is written again, no longer pending; if that fails, the whole run is undone too.
 */
#include "engines/folder/sync/run.hpp"

#include <fmt/format.h>

#include "base/platform/sync_calls.hpp"
#include "detection/sources/uuid.hpp"
#include "engines/folder/sync/apply.hpp"
#include "engines/folder/sync/exact_names.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/journal.hpp"
#include "engines/folder/sync/paths.hpp"
#include "engines/folder/sync/plan.hpp"
#include "engines/folder/sync/rollback.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr const char* INVALID_DIRECTION = "The synchronization direction is invalid";
constexpr const char* NO_RANDOM_BYTES =
    "Could not make an operation identifier: the system gave no random bytes. Nothing was changed";
constexpr const char* NOTHING_WAS_CHANGED = "{}. Nothing was changed";
constexpr const char* FIRST_WRITE = "write to the destination folder";

using RunResult =
    std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError>;

// Counts the run's calls for tests from its first to its last step.
struct CallCounting {
  CallCounting() { platform::sync_calls::begin_run(); }
  ~CallCounting() { platform::sync_calls::end_run(); }
};

// An empty relative path stands for the root itself. Failures are ignored, since the caller
// already has an error to report.
void put_back_dates(const std::filesystem::path& root, const std::vector<domain::FolderDate>& dates) {
  for (const domain::FolderDate& date : dates) {
    const std::filesystem::path folder = date.relative_path.empty() ? root : root / date.relative_path;
    (void)sync_fs::set_modified_time(folder, {date.seconds, static_cast<long>(date.nanoseconds)});
  }
}

RunResult run_checked(MutationRequest request) {
  const bool left_to_right = request.direction == "leftToRight";
  if (!left_to_right && request.direction != "rightToLeft")
    return std::unexpected(invalid_copy(INVALID_DIRECTION));
  // Both roots refer into request, which is taken by value and lives until the function returns.
  const std::filesystem::path& destination_root = left_to_right ? request.right_root : request.left_root;
  const std::filesystem::path& source_root = left_to_right ? request.left_root : request.right_root;
  // Held to the end of the function, so it spans planning, applying and any rollback.
  const sync_fs::Confinement confinement({destination_root, source_root});
  // With no identifier, two operations could share one backup folder.
  std::optional<std::string> operation_id = sources::random_uuid();
  if (!operation_id) return std::unexpected(invalid_copy(NO_RANDOM_BYTES));
  if (auto own = ensure_own_backup_folder(destination_root); !own) return std::unexpected(std::move(own.error()));
  const std::filesystem::path operation = operation_folder(destination_root, *operation_id);
  ExactNames names;
  auto planned = plan_mutation(destination_root, source_root, request, names);
  if (!planned) return std::unexpected(std::move(planned.error()));

  // Counts moves and deletions too, although they get no staging path, so the number is the
  // entry's index in the plan.
  std::size_t position = 0;
  for (domain::FolderSyncEntryResult& entry : planned->entries) {
    if (entry.action == "create" || entry.action == "update") {
      const std::string staging = fmt::format("{}{}-{}", STAGING_PREFIX, *operation_id, position);
      const std::vector<std::string_view> parts = path_parts(entry.relative_path);
      std::string text;
      // Keeps the parent folders and drops the last part, so the staged copy sits beside its
      // destination: "docs/a.txt" at position 2 gives "docs/" followed by the prefix, the
      // identifier and "-2".
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        text += parts[i];
        text += '/';
      }
      entry.staging_relative_path = path_string(text + staging);
    }
    ++position;
  }

  domain::FolderSyncResult result;
  result.operation_id = *operation_id;
  result.direction = request.direction;
  result.entries = std::move(planned->entries);
  result.changed_entries = result.entries.size();
  result.notes = std::move(planned->notes);
  // An empty plan ends before any journal is written, so it leaves no operation folder behind.
  if (result.entries.empty()) return std::pair{std::move(result), std::optional<domain::FolderOperationJournal>()};

  domain::FolderOperationJournal journal;
  journal.operation_id = *operation_id;
  journal.kind = request.kind;
  // Stays pending until all entries are in place, so a run cut short leaves a journal that says
  // so.
  journal.pending = true;
  journal.created_at = created_at_now();
  journal.left_root = path_string(request.left_root);
  journal.right_root = path_string(request.right_root);
  journal.sync_result = result;
  // Read before the first write, because adding the backups folder or an entry changes the times
  // of the folders around it.
  journal.folder_dates = folder_dates(destination_root, result.entries);

  if (auto written = write_operation_journal(destination_root, journal); !written) {
    remove_operation_files(destination_root, *operation_id);
    // Making and removing the backups folder changed the root's time; nothing else may differ.
    put_back_dates(destination_root, journal.folder_dates);
    std::string detail = failure_detail(entry_failure(FIRST_WRITE, std::move(written.error())));
    while (!detail.empty() && detail.back() == '.') detail.pop_back();
    return std::unexpected(invalid_copy(fmt::format(fmt::runtime(NOTHING_WAS_CHANGED), detail)));
  }

  std::uint64_t copied_entries = 0;
  for (std::size_t i = 0; i < result.entries.size(); ++i) {
    // A reference, not a copy: what applying records in the entry must reach the rollback and the
    // final journal through result.
    domain::FolderSyncEntryResult& entry = result.entries[i];
    // Checked right before the entry's own turn, since the destination can change while earlier
    // entries are applied. Entry i is still untouched here, so only the i entries before it are
    // undone.
    if (auto unchanged = ensure_entry_unchanged(destination_root, entry, names); !unchanged)
      return std::unexpected(
          abort_mutation(destination_root, operation, journal, result.entries, i, i, unchanged.error()));
    if (auto applied = apply_entry(source_root, destination_root, operation, entry, request.copy_settings, names,
                                   copied_entries);
        !applied) {
      errors::AppError worded = entry_failure("change " + entry.relative_path, std::move(applied.error().error));
      // An entry that stopped halfway has something to undo but is not counted as done: a partial
      // failure at i = 2 gives undo 3 and done 2.
      const std::size_t undo = applied.error().partly_applied ? i + 1 : i;
      return std::unexpected(abort_mutation(destination_root, operation, journal, result.entries, undo, i, worded));
    }
  }

  journal.pending = false;
  // Copied again because the first journal held the entries as planned, before they were applied.
  journal.sync_result = result;
  if (auto written = write_operation_journal(destination_root, journal); !written) {
    const std::size_t all = result.entries.size();
    return std::unexpected(abort_mutation(destination_root, operation, journal, result.entries, all, all, written.error()));
  }
  return std::pair{std::move(result), std::optional<domain::FolderOperationJournal>(std::move(journal))};
}

}  // namespace

std::expected<std::pair<domain::FolderSyncResult, std::optional<domain::FolderOperationJournal>>, errors::AppError>
run_mutation(MutationRequest request) {
  // Lives around the whole call, so the early returns in run_checked end the counting as well.
  const CallCounting counting;
  return run_checked(std::move(request));
}

}  // namespace quorvel::comparison::folder
