/*
 * Turns a folder on disk into a snapshot file: save checks the target's name and the folder, scans
 * it, has take_within build the records, validates and serializes the result, and only then writes
 * it. take_within works in three passes: a serial one that makes the records and gives files their
 * slots, a parallel one that fills in digests and archive members, and a serial one that gathers
 * warnings in scan order. The parallel tasks change three things in common, a member allowance, a
 * stop flag and a first error under a mutex; everything else they write is in their own slots. A
 * cancellation or an exception ends the run as an error, whereas an unreadable file or archive
 * becomes a state in its record.
 */
#include "engines/folder/comparison/snapshot_saving.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdint>
#include <ctime>
#include <exception>
#include <mutex>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engines/archive/scan/members.hpp"
#include "engines/folder/globs.hpp"
#include "engines/folder/scan.hpp"
#include "engines/folder/snapshot_sides.hpp"
#include "formats/archive/plain_reason.hpp"
#include "formats/snapshot/reading.hpp"
#include "formats/snapshot/writing.hpp"
#include "detection/recognition/snapshot_name.hpp"
#include "detection/sources/removal_on_signal.hpp"
#include "base/encodings/utf8.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "base/file_io/path_components.hpp"
#include "base/threads/scoped_thread.hpp"
#include "base/value/group_digits.hpp"
#include "base/value/rfc3339.hpp"

namespace quorvel::comparison::folder {

// One entry needs its own sentence because noun and verb both change. The count is printed without
// digit grouping, and zero would read "0 more entries", so take_within calls this only when
// something was left over.
std::string more_entries_skipped(std::uint64_t count) {
  if (count == 1) return "1 more entry could not be read or was skipped";
  return fmt::format("{} more entries could not be read or were skipped", count);
}

}  // namespace quorvel::comparison::folder

namespace quorvel::comparison::folder::snapshot {

namespace {

// Passed to the scan and used again to recognize its too-many-entries error, so both places must
// keep the same label.
constexpr std::string_view SCAN_LABEL = "Snapshot";
constexpr std::string_view CREATED_BY = "Quorvel 1.8.1";
// The texts with {} are fmt format strings checked at compile time: they must stay constexpr, and
// their placeholders must match the arguments.
constexpr auto NOT_A_SNAPSHOT_NAME = "A folder snapshot is saved as a .{} file";
constexpr std::string_view NOT_A_FOLDER = "A folder snapshot records a folder; choose a folder to save a snapshot of";
constexpr auto TOO_MANY_ENTRIES =
    "The folder has more than {} entries, more than a snapshot records. Add ignore patterns for folders you do not need";
constexpr std::string_view TOO_LARGE =
    "The snapshot would be larger than 256 MB, more than one can be; add ignore patterns for folders you do not need";
constexpr auto NOT_SAVED = "The snapshot could not be saved: {}";
constexpr auto UNREADABLE_FILE = "Snapshot {}: {}";
constexpr auto CHANGED_FILE = "Snapshot {}: the file changed while it was being read, so its hash was not recorded";
constexpr auto UNRECORDABLE_PATH = "Snapshot {}: a snapshot cannot record this path, so the entry was left out";
// Used twice: as the creation mode in write_in_place, where the umask can cut it, and in the chmod
// at the end of save, which the umask does not touch.
constexpr mode_t SAVED_MODE = 0644;


// The kind alone does not decide, the exact text must match too. Callers also ask cancelled(),
// which catches a cancellation that surfaced as some other error.
bool is_cancellation(const errors::AppError& error) {
  return error.kind() == errors::AppError::Kind::NativeTaskFailed && error.text() == "Comparison canceled";
}

// Takes `count` from the allowance in one step, unless it holds fewer.
bool take_allowance(std::atomic<std::uint64_t>& allowance, std::uint64_t count) {
  std::uint64_t held = allowance.load();
  // With 4 left, a request for 2 succeeds and leaves 2; a request for 3 then fails and leaves the
  // 2 for smaller archives. A failed exchange reloads `held`, so the comparison is made again
  // before each subtraction and the unsigned value cannot wrap below zero.
  while (held >= count)
    if (allowance.compare_exchange_weak(held, held - count)) return true;
  return false;
}

// An exception while listing becomes an ordinary error here. Left to escape, it would reach the
// catch in record_contents and end the whole snapshot because of one archive.
std::expected<archive::ListedMembers, errors::AppError> listed_members(const Entry& entry, const CancelCheck& cancelled) {
  try {
    return archive::members(entry.path, std::nullopt, cancelled);
  } catch (...) {
    return std::unexpected(archive::archive_error("the archive is damaged"));
  }
}

// The members of an archive the snapshot records, or the state that says why there are none.
std::expected<SnapshotArchive, errors::AppError> recorded_archive(const Entry& entry, const archives::EntryFilter& filter,
                                                                  const CancelCheck& cancelled,
                                                                  std::atomic<std::uint64_t>& allowance,
                                                                  const MemberLimits& limits) {
  // An archive of exactly 1,073,741,824 bytes is still opened, one byte more is not. An entry
  // without a known size is opened as well.
  if (entry.size && *entry.size > LISTED_ARCHIVE_SIZE_LIMIT) return SnapshotArchive{"tooLarge", {}, 0};
  auto listed = listed_members(entry, cancelled);
  if (!listed) {
    const errors::AppError& error = listed.error();
    // Cancellation is sorted out before any state is chosen; otherwise a canceled run would record
    // sound archives as unreadable.
    if (is_cancellation(error) || cancelled()) return std::unexpected(errors::cancelled_error());
    const bool password = error.kind() == errors::AppError::Kind::ArchivePasswordRequired ||
                          error.kind() == errors::AppError::Kind::ArchivePasswordIncorrect;
    return SnapshotArchive{password ? "passwordRequired" : "unreadable", {}, 0};
  }
  // The paths are copied, not moved, because the loop below still needs them in the members.
  std::vector<std::pair<std::string, bool>> items;
  items.reserve(listed->members.size());
  for (const archive::ArchiveMember& member : listed->members) items.emplace_back(member.path, member.kind == "directory");
  // The flags match the members by index. A member beyond the end of the flags counts as kept.
  const std::vector<bool> flags = filter.keep(entry.path, std::nullopt, entry.relative_path, items);
  SnapshotArchive recorded{"listed", {}, 0};
  for (std::size_t i = 0; i < listed->members.size(); ++i) {
    if (i < flags.size() && !flags[i]) continue;
    archive::ArchiveMember& member = listed->members[i];
    // A member the reader would refuse spoils the whole file: the archive counts as unreadable.
    if (!safe_relative_path(member.path)) return SnapshotArchive{"unreadable", {}, 0};
    recorded.entries.push_back(SnapshotArchiveEntry{std::move(member.path), std::move(member.kind), member.size,
                                                    std::move(member.target), std::move(member.sha256), member.encrypted});
    // Only members that passed the filter count. With a limit of 2 the third kept member ends the
    // listing, and the fresh result drops the two already collected.
    if (recorded.entries.size() > limits.archive) return SnapshotArchive{"tooManyEntries", {}, 0};
  }
  // Taken once the final count is known, and all at once, so an archive refused above uses up none
  // of the shared allowance. Which archive gets the last of it depends on the order in which the
  // tasks arrive here.
  if (!take_allowance(allowance, recorded.entries.size())) return SnapshotArchive{"tooManyEntries", {}, 0};
  return recorded;
}

// Records a file's digest, or why it has none, and its archive's members; a problem worth a
// warning goes to `warning`.
std::expected<void, errors::AppError> record_content(const Entry& entry, SnapshotEntry& recorded, std::string& warning,
                                                     std::optional<std::uint64_t> hash_limit,
                                                     const archives::EntryFilter& filter, const CancelCheck& cancelled,
                                                     std::atomic<std::uint64_t>& allowance, const MemberLimits& limits) {
  if (cancelled()) return std::unexpected(errors::cancelled_error());
  // A file of exactly the limit is hashed. An entry of unknown size is hashed too, since there is
  // nothing to compare.
  if (hash_limit && entry.size && *entry.size > *hash_limit) {
    recorded.unhashed = "overLimit";
  } else {
    auto digest = hash_file_with_cache(entry.path, cancelled, true, nullptr);
    if (digest) {
      recorded.sha256 = std::move(*digest);
    } else {
      // A canceled hash is no property of the file, so it ends the run instead of being recorded
      // as unreadable.
      if (is_cancellation(digest.error()) || cancelled()) return std::unexpected(errors::cancelled_error());
      recorded.unhashed = "unreadable";
      const auto& io = digest.error().io_error();
      // An I/O error that carries a text is reported with that text; every other failure of the
      // hash is reported as a file that changed during reading.
      warning = digest.error().kind() == errors::AppError::Kind::Io && io
                    ? fmt::format(UNREADABLE_FILE, entry.relative_path, io->text)
                    : fmt::format(CHANGED_FILE, entry.relative_path);
    }
  }
  const FolderCompareOptions& options = filter.options;
  // Reached whatever became of the digest, so a file over the hash limit, or one whose hash
  // failed, can still get an archive state.
  if (opens_as_archive(entry.path, entry.relative_path, options.follow_symbolic_links, options.compare_archive_contents)) {
    auto archive = recorded_archive(entry, filter, cancelled, allowance, limits);
    if (!archive) return std::unexpected(std::move(archive.error()));
    recorded.archive = std::move(*archive);
  }
  return {};
}

// A scanned time in nanoseconds as the file writes it; none beyond what a snapshot can read back.
std::optional<std::string> recorded_time(const std::optional<std::string>& modified) {
  if (!modified) return std::nullopt;
  std::uint64_t nanoseconds = 0;
  const char* end = modified->data() + modified->size();
  const auto [stop, error] = std::from_chars(modified->data(), end, nanoseconds);
  // The whole text must be digits: an empty text, a sign or trailing characters give no time. The
  // bound also rejects numbers that parse: the year 2300 is about 1.04e19 nanoseconds, which fits
  // 64 unsigned bits but exceeds INT64_MAX, about 9.22e18.
  if (error != std::errc() || stop != end || nanoseconds > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return value::rfc3339_nanoseconds_text(nanoseconds);
}

// Copies only what the scan already knows. The digest, the reason for having none and the archive
// stay unset until record_content fills them in for files.
SnapshotEntry recorded_entry(const Entry& entry) {
  SnapshotEntry recorded;
  recorded.path = entry.relative_path;
  recorded.type = std::string(domain::spelling(entry.kind));
  recorded.size = entry.size;
  recorded.modified = recorded_time(entry.modified);
  if (entry.permissions) recorded.mode = *entry.permissions;
  recorded.target = entry.link_target;
  return recorded;
}

// One file of the folder: its scanned entry and where its record and warning go.
struct FileSlot {
  // Points into the scanned map, which must stay unchanged until all tasks are done.
  const Entry* entry;
  // Index into the records, which differs from the file's own index because folders and links have
  // records too. If folder "a" comes before file "a-b", that file has record 1 but warning slot 0.
  std::size_t record;
};

// Records the content of every file on the shared pool, each task in its own slots; the first
// failure stops the rest.
std::expected<void, errors::AppError> record_contents(const std::vector<FileSlot>& files,
                                                      std::vector<SnapshotEntry>& records,
                                                      std::vector<std::string>& warnings,
                                                      std::optional<std::uint64_t> hash_limit,
                                                      const archives::EntryFilter& filter, const CancelCheck& cancelled,
                                                      const MemberLimits& limits) {
  std::atomic<std::uint64_t> allowance{limits.snapshot};
  std::atomic<bool> stop{false};
  std::mutex error_lock;
  std::optional<errors::AppError> first_error;
  // Runs on several threads at once; whichever takes the lock first decides the error returned,
  // and later ones are dropped.
  const auto keep_error = [&](errors::AppError error) {
    stop.store(true);
    std::lock_guard lock(error_lock);
    if (!first_error) first_error = std::move(error);
  };
  // Tasks receive this check in place of `cancelled`, so a failure in one file can also interrupt
  // a hash or listing under way in another. Relaxed order is enough because the flag publishes no
  // other data.
  const CancelCheck stopped = [&] { return stop.load(std::memory_order_relaxed) || cancelled(); };
  try {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        try {
          // Needs no lock: each file has its own record and its own warning, and neither vector
          // grows while the tasks run.
          auto recorded = record_content(*files[i].entry, records[files[i].record], warnings[i], hash_limit, filter,
                                         stopped, allowance, limits);
          if (!recorded) return keep_error(std::move(recorded.error()));
        } catch (...) {
          return keep_error(threads::stopped_by(std::current_exception()));
        }
      }
    });
  } catch (...) {
    // Covers what parallel_for itself throws; exceptions from a single file are caught inside the
    // loop.
    keep_error(threads::stopped_by(std::current_exception()));
  }
  // Read without the lock, since parallel_for has returned and no task is running.
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

std::string lossy(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

std::expected<void, errors::IoError> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
  // Truncating keeps the tail of a longer old file from following the new JSON. The mode matters
  // only when the file is created; an existing one keeps its own until save changes it.
  auto file = file_io::File::open(target, O_WRONLY | O_CREAT | O_TRUNC, SAVED_MODE);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write_all(bytes); !written) return written;
  // The result of closing is passed on because some file systems report a failed write only then.
  return file->close();
}

}  // namespace

std::expected<TakenEntries, errors::AppError> take_within(const EntryMap& scanned,
                                                          std::optional<std::uint64_t> hash_limit,
                                                          const archives::EntryFilter& filter,
                                                          std::vector<std::string> scan_warnings,
                                                          const CancelCheck& cancelled, MemberLimits limits) {
  TakenEntries taken;
  taken.entries.reserve(scanned.size());
  std::vector<FileSlot> files;
  // Warnings go in scan order: for each entry, its file's slot, or a path a snapshot cannot hold.
  constexpr std::size_t NO_FILE = SIZE_MAX;
  // Both markers sit at the top of the size_t range, where no real file index can reach.
  constexpr std::size_t UNRECORDABLE = SIZE_MAX - 1;
  std::vector<std::size_t> file_of_entry;
  file_of_entry.reserve(scanned.size());
  // Each entry must push exactly one value, because the warning pass walks the same map and reads
  // them back by position. An unrecordable path, a folder and a file, met in that order, give
  // UNRECORDABLE, NO_FILE, 0.
  for (const auto& [key, entry] : scanned) {
    if (!safe_relative_path(entry.relative_path)) {
      file_of_entry.push_back(UNRECORDABLE);
      continue;
    }
    file_of_entry.push_back(entry.kind == EntryKind::File ? files.size() : NO_FILE);
    // Has to come before the push below: the current size is the index the new record is about to
    // get.
    if (entry.kind == EntryKind::File) files.push_back(FileSlot{&entry, taken.entries.size()});
    taken.entries.push_back(recorded_entry(entry));
  }
  // Sized in full beforehand so that tasks can write to their slots; an empty text means no
  // warning.
  std::vector<std::string> file_warnings(files.size());
  if (auto recorded = record_contents(files, taken.entries, file_warnings, hash_limit, filter, cancelled, limits); !recorded)
    return std::unexpected(std::move(recorded.error()));

  taken.warnings = std::move(scan_warnings);
  std::uint64_t over = 0;
  const auto warn = [&](std::string warning) {
    if (taken.warnings.size() < WARNING_LIMIT) {
      taken.warnings.push_back(std::move(warning));
    } else {
      ++over;
    }
  };
  std::size_t at = 0;
  // Warnings are collected here and not in the tasks, so their order does not depend on thread
  // timing.
  for (const auto& [key, entry] : scanned) {
    const std::size_t file = file_of_entry[at++];
    if (file == UNRECORDABLE) {
      warn(fmt::format(UNRECORDABLE_PATH, entry.relative_path));
    } else if (file != NO_FILE && !file_warnings[file].empty()) {
      warn(std::move(file_warnings[file]));
    }
  }
  // The closing sentence comes on top of the limit: 1,000 warnings and 5 left over give 1,001
  // lines.
  if (over > 0) taken.warnings.push_back(fmt::format("{}: {}", SCAN_LABEL, more_entries_skipped(over)));
  // The scan's order is that of its keys; the file's is that of the paths' bytes, which it mostly
  // is already.
  const auto by_path = [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.path < b.path; };
  // Sorting must wait until the contents are recorded, because the file slots hold record indexes.
  // By bytes, "a-b" comes before "a/b" and that before "a0", as '-' is 0x2D, '/' is 0x2F and '0'
  // is 0x30.
  if (!std::is_sorted(taken.entries.begin(), taken.entries.end(), by_path))
    std::stable_sort(taken.entries.begin(), taken.entries.end(), by_path);
  return taken;
}

std::string snapshot_name(const std::filesystem::path& root) {
  if (auto name = file_io::last_component(root)) return encodings::lossy_utf8(*name);
  return lossy(root);
}

std::expected<domain::FolderSnapshotSaved, errors::AppError> save(const std::filesystem::path& folder,
                                                                  const std::filesystem::path& target,
                                                                  const FolderCompareOptions& options, AtomicWrite write) {
  const auto refuse = [](std::string message) { return std::unexpected(errors::AppError::native(std::move(message))); };
  // Checked first, so a wrong name is reported even when the folder is missing too.
  if (!detection::is_snapshot_name(target)) return refuse(fmt::format(NOT_A_SNAPSHOT_NAME, detection::snapshot_extension));
  struct stat status {};
  // stat follows symbolic links, so a link to a folder is accepted. A missing path and a path that
  // is no folder get the same message.
  const bool exists = ::stat(folder.c_str(), &status) == 0;
  if (!exists || !S_ISDIR(status.st_mode)) return refuse(std::string(NOT_A_FOLDER));

  std::error_code failure;
  // A relative path would lose its meaning once the file is read from another working directory.
  // Links in the path are not resolved; if the call fails, the path is kept as given.
  std::filesystem::path root = std::filesystem::absolute(folder, failure);
  if (failure) root = folder;
  const bool insensitive = !options.case_sensitive;
  auto ignore = build_globs(options.ignore_patterns, insensitive);
  if (!ignore) return std::unexpected(std::move(ignore.error()));
  auto include = build_globs(options.include_patterns, insensitive);
  if (!include) return std::unexpected(std::move(include.error()));
  // Saving offers its caller no way to cancel, so the scan and the recording get a check that is
  // constantly false.
  const CancelCheck never = [] { return false; };
  const ScanContext context{options, *ignore, *include, never, ENTRY_LIMIT, nullptr};
  auto scanned = scan(root, context, SCAN_LABEL);
  if (!scanned) {
    // Compared with the very error the scan builds for this label and limit, to replace it with
    // advice that fits saving. Other scan errors pass through unchanged.
    if (scanned.error() == too_many_entries(SCAN_LABEL, ENTRY_LIMIT))
      return refuse(fmt::format(TOO_MANY_ENTRIES, value::group_digits(ENTRY_LIMIT)));
    return std::unexpected(std::move(scanned.error()));
  }
  // No limit means that every file is hashed. The same value is stored in the file below, so a
  // reader can tell which limit applied.
  const std::optional<std::uint64_t> hash_limit =
      options.compare_hash ? std::nullopt : std::optional<std::uint64_t>(options.maximum_content_size);
  // Archive members are filtered with the same patterns as the scan of the folder.
  const archives::EntryFilter filter{options, *ignore, *include};
  auto taken = take_within(scanned->entries, hash_limit, filter, std::move(scanned->warnings), never);
  if (!taken) return std::unexpected(std::move(taken.error()));

  FolderSnapshotFile file;
  file.created_at = value::rfc3339_seconds_text(static_cast<std::int64_t>(std::time(nullptr))).value_or("1970-01-01T00:00:00Z");
  file.created_by = std::string(CREATED_BY);
  file.root = lossy(root);
  file.name = snapshot_name(root);
  file.hash_limit = hash_limit;
  file.options = snapshot_options(options);
  // Counted before the entries are moved out two lines below; afterwards the size would no longer
  // be theirs.
  file.entry_count = taken->entries.size();
  file.warnings = std::move(taken->warnings);
  file.entries = std::move(taken->entries);
  auto bytes = compact_json(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // What the reader would refuse is not written.
  if (auto invalid = validate(file)) return std::unexpected(errors::AppError::stored_data_invalid(*invalid, 0, 0));
  if (bytes->size() > FILE_SIZE_LIMIT) return refuse(std::string(TOO_LARGE));

  // Makes one guard object for the path it is given; shared ownership leaves it to the holder how
  // long the guard lives.
  const app_group::TemporaryCover cover = [](const std::filesystem::path& path) {
    return std::make_shared<sources::RemovalOnSignal>(path);
  };
  auto written = write(target, *bytes, cover);
  // A folder may forbid new files while the target itself can be written. Other failures, such as
  // a full disk, do not come here, because opening in place would first empty the existing target.
  if (!written && written.error().io_class == errors::IoClass::PermissionDenied) written = write_in_place(target, *bytes);
  if (!written) return refuse(fmt::format(NOT_SAVED, written.error().text));
  (void)::chmod(target.c_str(), SAVED_MODE);
  return domain::FolderSnapshotSaved{lossy(target), summary_of(file), file.warnings};
}

}  // namespace quorvel::comparison::folder::snapshot
