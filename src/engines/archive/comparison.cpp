/*
 * Runs an archive comparison from two files or from two ready member lists. For files, both scans
 * run side by side and must both end before either result is looked at; lists are turned into the
 * same kind of tables. The tables then get their implied folders, lose filtered members and Mac
 * metadata, and have a single wrapping folder taken off, in that order, before the entry
 * comparison builds the result. Paths changed on the way are kept in a map for each side, so the
 * result can still show a member's own path.
 */
#include "engines/archive/comparison.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "formats/archive/plain_reason.hpp"
#include "engines/archive/scan/scan.hpp"
#include "detection/recognition/archive_format.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::archive {

namespace {

using Scanned = std::expected<ScanResult, errors::AppError>;

constexpr std::size_t scan_stack_bytes = 67'108'864;  // 64 MiB
// How long the calling thread sleeps between two looks at `cancelled` while the right scan is
// still running.
constexpr auto wait_slice = std::chrono::milliseconds(10);

// The view points into the caller's string, which must outlive the scan that uses it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// A failure that escapes a scan is damage the readers did not word.
Scanned guarded_scan(const std::filesystem::path& path, std::optional<std::string_view> password, const CancelCheck& cancelled) {
  try {
    return scan(path, password, cancelled);
  } catch (...) {
    return std::unexpected(archive_error("the archive is damaged"));
  }
}

std::pair<Scanned, Scanned> scan_both(const std::filesystem::path& left, const std::filesystem::path& right,
                                      const ArchivePasswords& passwords, const CancelCheck& cancelled) {
  // The started thread reads this flag instead of calling `cancelled`, which stays with the
  // calling side.
  std::atomic<bool> stop = false;
  // Used for the left scan: a cancel noticed there is passed on through `stop`, so the right scan
  // ends too.
  const CancelCheck left_check = [&] {
    if (!cancelled()) return false;
    stop.store(true);
    return true;
  };
  std::optional<Scanned> right_result;
  std::mutex done_mutex;
  std::condition_variable done_signal;
  bool right_done = false;
  auto thread = threads::ScopedThread::start({"archive-scan", scan_stack_bytes}, [&] {
    // Whatever happens the waiting side is told, or it would wait for ever; no result is damage.
    try {
      // Writes to a local of the waiting function, as do the lines below, so that function must
      // not return before the thread is joined.
      right_result = guarded_scan(right, view(passwords.right), [&] { return stop.load(); });
    } catch (...) {
    }
    {
      // Setting the flag under the mutex keeps the wake-up from slipping in between the waiter's
      // test and its sleep.
      std::lock_guard lock(done_mutex);
      right_done = true;
    }
    done_signal.notify_one();
  });
  // Without a thread the scans run one after the other here, and the right one can ask `cancelled`
  // directly.
  if (!thread) {
    Scanned left_result = guarded_scan(left, view(passwords.left), left_check);
    Scanned right_alone = guarded_scan(right, view(passwords.right), cancelled);
    return {std::move(left_result), std::move(right_alone)};
  }
  Scanned left_result = guarded_scan(left, view(passwords.left), left_check);
  // Woken the moment the right side is done; the slice only bounds how late a cancel is seen.
  {
    // The left scan is over by now and no longer polls for a cancel, so this loop does. `wait_for`
    // returns false on a timeout, which leads to the next poll, and true once the right side is
    // done.
    std::unique_lock lock(done_mutex);
    while (!done_signal.wait_for(lock, wait_slice, [&] { return right_done; }))
      if (cancelled()) stop.store(true);
  }
  // Joining comes before `right_result` is read and before the locals the thread refers to go
  // away.
  auto joined = thread->join();
  if (!joined || !right_result) right_result = std::unexpected(archive_error("the archive is damaged"));
  return {std::move(left_result), std::move(*right_result)};
}

// A file whose format cannot be told counts as not single, which leaves its members under their
// own names.
bool is_single_stream(const std::filesystem::path& path) {
  auto format = detection::archive_format(path);
  if (!format) return false;
  using detection::ArchiveFormat;
  return *format == ArchiveFormat::Gzip || *format == ArchiveFormat::Bzip2 || *format == ArchiveFormat::Xz ||
         *format == ArchiveFormat::Zstd;
}

// Two single compressed files compare as one member whatever their names.
void pair_single_members(const std::filesystem::path& left, const std::filesystem::path& right, EntryTable& left_entries,
                         EntryTable& right_entries, std::optional<UnwrappedPaths>& right_paths) {
  if (!is_single_stream(left) || !is_single_stream(right)) return;
  if (left_entries.empty() || right_entries.empty()) return;
  // Both names are copies, because the right key is overwritten below while its old value is still
  // needed.
  const std::string left_name = left_entries.begin()->first;
  const std::string right_name = right_entries.begin()->first;
  if (left_name == right_name) return;
  // Taking the node out allows its key to change without copying the entry. With `a.txt` on the
  // left and `b.txt` on the right, the right entry moves to `a.txt` and `right_paths` maps `a.txt`
  // back to `b.txt`.
  auto node = right_entries.extract(right_name);
  node.key() = left_name;
  right_entries.insert(std::move(node));
  if (!right_paths) right_paths.emplace();
  (*right_paths)[left_name] = right_name;
}

// The cleaning both fronts share, after the implied folders (and the member filter).
void unwrap_both(ScanResult& left, ScanResult& right, std::optional<UnwrappedPaths>& left_paths,
                 std::optional<UnwrappedPaths>& right_paths) {
  leave_out_mac_metadata(left.entries);
  leave_out_mac_metadata(right.entries);
  // Both folders are looked for before either table is unwrapped, because each search reads both
  // tables.
  const auto left_folder = single_folder(left.entries, right.entries);
  const auto right_folder = single_folder(right.entries, left.entries);
  note_unwrapped_folder("left", left_folder, left.warnings);
  note_unwrapped_folder("right", right_folder, right.warnings);
  if (left_folder) left_paths = unwrap_folder(left.entries, *left_folder);
  if (right_folder) right_paths = unwrap_folder(right.entries, *right_folder);
}

EntryTable table_of(std::vector<ArchiveMember>& members) {
  // The sort is stable and later inserts overwrite, so of several members with one path the last
  // listed stays: sizes 3 then 5 leave 5.
  std::stable_sort(members.begin(), members.end(), [](const ArchiveMember& a, const ArchiveMember& b) { return a.path < b.path; });
  EntryTable table;
  for (ArchiveMember& member : members)
    table.insert_or_assign(std::move(member.path), ArchiveEntry{std::move(member.kind), member.size, std::move(member.sha256),
                                                                std::move(member.target), std::nullopt, member.encrypted});
  return table;
}

}  // namespace

std::expected<domain::FolderComparisonResult, errors::AppError> compare_window(const std::filesystem::path& left,
                                                                              const std::filesystem::path& right,
                                                                              const ArchivePasswords& passwords,
                                                                              const MemberFilter* filter,
                                                                              const CancelCheck& cancelled,
                                                                              std::size_t identical_listed) {
  auto [left_scan, right_scan] = scan_both(left, right, passwords, cancelled);
  // When both scans failed, the left error is the one reported.
  if (!left_scan) return std::unexpected(errors::AppError::with_archive_side(std::move(left_scan.error()), "left"));
  if (!right_scan) return std::unexpected(errors::AppError::with_archive_side(std::move(right_scan.error()), "right"));
  add_implied_folders(left_scan->entries, right_scan->entries);
  add_implied_folders(right_scan->entries, left_scan->entries);
  // A null pointer and an empty filter both keep every member. Filtering comes before unwrapping,
  // so the filter still sees paths with their wrapping folder.
  if (filter && *filter) {
    retain_members(left_scan->entries, left_scan->warnings, left, view(passwords.left), *filter);
    retain_members(right_scan->entries, right_scan->warnings, right, view(passwords.right), *filter);
  }
  std::optional<UnwrappedPaths> left_paths;
  std::optional<UnwrappedPaths> right_paths;
  unwrap_both(*left_scan, *right_scan, left_paths, right_paths);
  // Runs after unwrapping, on the final names, and may create `right_paths` if unwrapping did not.
  pair_single_members(left, right, left_scan->entries, right_scan->entries, right_paths);
  return compare_entries(std::move(*left_scan), std::move(*right_scan), left_paths, right_paths, cancelled, identical_listed);
}

// There are no files behind these lists, so the member filter and the pairing of single compressed
// files have no place here.
std::expected<domain::FolderComparisonResult, errors::AppError> compare_members(ListedMembers left, ListedMembers right,
                                                                               const CancelCheck& cancelled) {
  ScanResult left_side{table_of(left.members), std::move(left.warnings)};
  ScanResult right_side{table_of(right.members), std::move(right.warnings)};
  add_implied_folders(left_side.entries, right_side.entries);
  add_implied_folders(right_side.entries, left_side.entries);
  std::optional<UnwrappedPaths> left_paths;
  std::optional<UnwrappedPaths> right_paths;
  unwrap_both(left_side, right_side, left_paths, right_paths);
  return compare_entries(std::move(left_side), std::move(right_side), left_paths, right_paths, cancelled);
}

bool lists_entries(const std::filesystem::path& path) {
  // Runs a whole scan that is never cancelled and drops its result; any error, including an
  // escaped exception, means false.
  return guarded_scan(path, std::nullopt, [] { return false; }).has_value();
}

}  // namespace quorvel::comparison::archive
