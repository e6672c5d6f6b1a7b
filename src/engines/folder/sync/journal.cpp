/*
 * Keeps an operation's journal on disk inside the backup folder of the destination, and clears
 * that folder up afterwards. write_operation_journal replaces the journal as a whole through a
 * temporary file, so a reader finds either the earlier text or the new one. folder_dates collects
 * the modification times of the folders above the entries, which has to happen before changes in
 * those folders alter them. remove_operation_files takes away the journal and the folders left
 * empty, but no backups.
 */
#include "engines/folder/sync/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/platform/sync_calls.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/paths.hpp"

namespace quorvel::comparison::folder {

namespace calls = platform::sync_calls;
using sync_fs::Fd;

namespace {

constexpr std::string_view GITIGNORE_TEXT = "*\n";

errors::AppError journal_io(errors::IoError error) { return errors::AppError::io(std::move(error)); }

// Root first, and a folder before the folders inside it.
struct ByParts {
  // Compared as plain text, "a-b" would come between "a" and "a/b", since "-" sorts before "/". By
  // parts, "a/b" follows "a" directly.
  bool operator()(const std::string& a, const std::string& b) const { return path_parts(a) < path_parts(b); }
};

// The folders above the entry, up to the root (the empty text); stops at one already known, as
// everything above it is known too.
void add_ancestors(std::string_view relative, std::set<std::string, ByParts>& folders) {
  const std::vector<std::string_view> parts = path_parts(relative);
  // For "a/b/c.txt" the count runs 2, 1, 0 and adds "a/b", "a" and the empty root; the entry
  // itself is not added.
  for (std::size_t count = parts.size(); count-- > 0;) {
    std::string folder;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) folder += '/';
      folder += parts[i];
    }
    if (!folders.insert(std::move(folder)).second) return;
  }
}

}  // namespace

std::filesystem::path operation_folder(const std::filesystem::path& destination_root, std::string_view operation_id) {
  return destination_root / std::string(BACKUPS_FOLDER) / std::string(operation_id);
}

std::expected<void, errors::AppError> ensure_own_backup_folder(const std::filesystem::path& destination_root) {
  auto status = sync_fs::own_status(destination_root / std::string(BACKUPS_FOLDER));
  // A missing folder passes, as it will be created later. A link fails the test even if it leads
  // to a folder, so backups are not written through it.
  if (!status || S_ISDIR(status->st_mode)) return {};
  return std::unexpected(invalid_copy(BACKUPS_NOT_OWN));
}

std::expected<void, errors::AppError> write_operation_journal(const std::filesystem::path& destination_root,
                                                              const domain::FolderOperationJournal& journal) {
  if (auto own = ensure_own_backup_folder(destination_root); !own) return own;
  const std::filesystem::path backups = destination_root / std::string(BACKUPS_FOLDER);
  const std::filesystem::path folder = operation_folder(destination_root, journal.operation_id);
  if (auto made = sync_fs::create_folders(folder); !made) return std::unexpected(journal_io(std::move(made.error())));
  const std::filesystem::path gitignore = backups / std::string(BACKUPS_GITIGNORE);
  // An existing file is kept as it is, and a failure to write it does not stop the journal.
  if (!sync_fs::own_status(gitignore)) {
    auto file = sync_fs::create_file(gitignore, O_WRONLY | O_TRUNC, 0666);
    if (file) (void)sync_fs::write_all(file->get(), GITIGNORE_TEXT);
  }
  const std::string text = domain::journal_json(journal);
  const std::filesystem::path temporary = folder / std::string(JOURNAL_TEMPORARY);
  auto file = sync_fs::create_file(temporary, O_WRONLY | O_TRUNC, 0666);
  if (!file) return std::unexpected(journal_io(std::move(file.error())));
  if (auto wrote = sync_fs::write_all(file->get(), text); !wrote) return std::unexpected(journal_io(wrote.error()));
  // The contents must reach the disk before the rename; otherwise a power cut could leave the
  // final name on an incomplete journal.
  if (calls::flush(file->get()) != 0) return std::unexpected(journal_io(sync_fs::last_error()));
  if (auto renamed = sync_fs::replace_entry(temporary, folder / std::string(JOURNAL_FILE)); !renamed)
    return std::unexpected(journal_io(std::move(renamed.error())));
  // The journal must be found after a power cut before any entry is changed.
  sync_fs::flush_folder(folder);
  // Each flush secures the names held in that folder: the journal in the operation's folder, that
  // folder in the backup folder, and the backup folder in the root.
  sync_fs::flush_folder(backups);
  sync_fs::flush_folder(destination_root);
  return {};
}

std::vector<domain::FolderDate> folder_dates(const std::filesystem::path& destination_root,
                                             const std::vector<domain::FolderSyncEntryResult>& entries) {
  std::set<std::string, ByParts> folders;
  for (const domain::FolderSyncEntryResult& entry : entries) {
    add_ancestors(entry.relative_path, folders);
    // A moved entry also changes the folders it came from, so their dates are needed too.
    if (entry.source_relative_path) add_ancestors(*entry.source_relative_path, folders);
  }
  std::vector<domain::FolderDate> dates;
  for (const std::string& relative : folders) {
    // Joining an empty path would add a final separator, so the root is used as it stands.
    const std::filesystem::path full = relative.empty() ? destination_root : destination_root / relative;
    auto status = sync_fs::own_status(full);
    // Folders that do not exist yet have no date to keep, and links are passed over.
    if (!status || !S_ISDIR(status->st_mode)) continue;
    dates.push_back({path_string(relative), status->st_mtim.tv_sec, static_cast<std::uint32_t>(status->st_mtim.tv_nsec)});
  }
  return dates;
}

void remove_operation_files(const std::filesystem::path& destination_root, std::string_view operation_id) {
  const std::filesystem::path backups = destination_root / std::string(BACKUPS_FOLDER);
  const std::filesystem::path folder = operation_folder(destination_root, operation_id);
  (void)sync_fs::remove_file(folder / std::string(JOURNAL_FILE));
  (void)sync_fs::remove_file(folder / std::string(JOURNAL_TEMPORARY));
  // Contents before their folder; only empty folders go, so every backup stays with its folders.
  struct Visit {
    std::filesystem::path path;
    bool listed;
  };
  // Each folder is met twice: first its subfolders are pushed above it, and when it comes to the
  // top again they are done and it can be removed. For x holding y, y goes before x.
  std::vector<Visit> visits{{folder, false}};
  while (!visits.empty()) {
    if (visits.back().listed) {
      (void)sync_fs::remove_folder(visits.back().path);
      visits.pop_back();
      continue;
    }
    visits.back().listed = true;
    // A copy, because push_back below may move the vector's elements and leave a reference
    // dangling.
    const std::filesystem::path at = visits.back().path;
    auto names = sync_fs::sorted_names(at);
    if (!names) continue;
    for (const std::string& name : *names) {
      auto status = sync_fs::own_status(at / name);
      // Links to folders are not entered, so nothing outside the backup folder is touched.
      if (status && S_ISDIR(status->st_mode)) visits.push_back({at / name, false});
    }
  }
  auto left = sync_fs::sorted_names(backups);
  // The ignore file goes only when it is the last thing left; while other operations have folders
  // here, it stays and the folder with it.
  if (left && left->size() == 1 && left->front() == BACKUPS_GITIGNORE)
    (void)sync_fs::remove_file(backups / std::string(BACKUPS_GITIGNORE));
  (void)sync_fs::remove_folder(backups);
}

std::string rfc3339_utc(std::int64_t seconds, std::uint32_t nanoseconds) {
  using namespace std::chrono;
  const sys_seconds moment{std::chrono::seconds{seconds}};
  // Rounds down, not toward zero, so times before 1970 work: -1 second gives 1969-12-31T23:59:59.
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  // The shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives ".500", 1500000 gives
  // ".001500" and 1 gives ".000000001". Zero adds no fraction.
  if (nanoseconds != 0) {
    if (nanoseconds % 1'000'000 == 0) text += fmt::format(".{:03}", nanoseconds / 1'000'000);
    else if (nanoseconds % 1'000 == 0) text += fmt::format(".{:06}", nanoseconds / 1'000);
    else text += fmt::format(".{:09}", nanoseconds);
  }
  return text + "+00:00";
}

std::string created_at_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace quorvel::comparison::folder
