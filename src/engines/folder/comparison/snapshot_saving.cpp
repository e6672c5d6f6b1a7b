#include "engines/folder/comparison/snapshot_saving.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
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

std::string more_entries_skipped(std::uint64_t count) {
  if (count == 1) return "1 more entry could not be read or was skipped";
  return fmt::format("{} more entries could not be read or were skipped", count);
}

}  // namespace quorvel::comparison::folder

namespace quorvel::comparison::folder::snapshot {

namespace {

constexpr std::string_view SCAN_LABEL = "Snapshot";
constexpr std::string_view CREATED_BY = "Quorvel 1.8.1";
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
constexpr mode_t SAVED_MODE = 0644;

// What became of one file.
struct Content {
  std::optional<std::string> sha256;
  std::optional<std::string> unhashed;
  std::optional<std::string> warning;
  std::optional<SnapshotArchive> archive;
};

bool is_cancellation(const errors::AppError& error) {
  return error.kind() == errors::AppError::Kind::NativeTaskFailed && error.text() == "Comparison canceled";
}

// Takes `count` from the allowance in one step, unless it holds fewer.
bool take_allowance(std::atomic<std::uint64_t>& allowance, std::uint64_t count) {
  std::uint64_t held = allowance.load();
  while (held >= count)
    if (allowance.compare_exchange_weak(held, held - count)) return true;
  return false;
}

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
  if (entry.size && *entry.size > LISTED_ARCHIVE_SIZE_LIMIT) return SnapshotArchive{"tooLarge", {}, 0};
  auto listed = listed_members(entry, cancelled);
  if (!listed) {
    const errors::AppError& error = listed.error();
    if (is_cancellation(error) || cancelled()) return std::unexpected(errors::cancelled_error());
    const bool password = error.kind() == errors::AppError::Kind::ArchivePasswordRequired ||
                          error.kind() == errors::AppError::Kind::ArchivePasswordIncorrect;
    return SnapshotArchive{password ? "passwordRequired" : "unreadable", {}, 0};
  }
  std::vector<std::pair<std::string, bool>> items;
  items.reserve(listed->members.size());
  for (const archive::ArchiveMember& member : listed->members) items.emplace_back(member.path, member.kind == "directory");
  const std::vector<bool> flags = filter.keep(entry.path, std::nullopt, entry.relative_path, items);
  SnapshotArchive recorded{"listed", {}, 0};
  for (std::size_t i = 0; i < listed->members.size(); ++i) {
    if (i < flags.size() && !flags[i]) continue;
    archive::ArchiveMember& member = listed->members[i];
    // A member the reader would refuse spoils the whole file: the archive counts as unreadable.
    if (!safe_relative_path(member.path)) return SnapshotArchive{"unreadable", {}, 0};
    recorded.entries.push_back(SnapshotArchiveEntry{std::move(member.path), std::move(member.kind), member.size,
                                                    std::move(member.target), std::move(member.sha256), member.encrypted});
    if (recorded.entries.size() > limits.archive) return SnapshotArchive{"tooManyEntries", {}, 0};
  }
  if (!take_allowance(allowance, recorded.entries.size())) return SnapshotArchive{"tooManyEntries", {}, 0};
  return recorded;
}

std::expected<Content, errors::AppError> content_of(const Entry& entry, std::optional<std::uint64_t> hash_limit,
                                                    const archives::EntryFilter& filter, const CancelCheck& cancelled,
                                                    std::atomic<std::uint64_t>& allowance, const MemberLimits& limits) {
  if (cancelled()) return std::unexpected(errors::cancelled_error());
  Content content;
  if (hash_limit && entry.size && *entry.size > *hash_limit) {
    content.unhashed = "overLimit";
  } else {
    auto digest = hash_file_with_cache(entry.path, cancelled, true, nullptr);
    if (digest) {
      content.sha256 = std::move(*digest);
    } else {
      if (is_cancellation(digest.error()) || cancelled()) return std::unexpected(errors::cancelled_error());
      content.unhashed = "unreadable";
      const auto& io = digest.error().io_error();
      content.warning = digest.error().kind() == errors::AppError::Kind::Io && io
                            ? fmt::format(UNREADABLE_FILE, entry.relative_path, io->text)
                            : fmt::format(CHANGED_FILE, entry.relative_path);
    }
  }
  const FolderCompareOptions& options = filter.options;
  if (opens_as_archive(entry.path, entry.relative_path, options.follow_symbolic_links, options.compare_archive_contents)) {
    auto archive = recorded_archive(entry, filter, cancelled, allowance, limits);
    if (!archive) return std::unexpected(std::move(archive.error()));
    content.archive = std::move(*archive);
  }
  return content;
}

// A scanned time in nanoseconds as the file writes it; none beyond what a snapshot can read back.
std::optional<std::string> recorded_time(const std::optional<std::string>& modified) {
  if (!modified) return std::nullopt;
  std::uint64_t nanoseconds = 0;
  const char* end = modified->data() + modified->size();
  const auto [stop, error] = std::from_chars(modified->data(), end, nanoseconds);
  if (error != std::errc() || stop != end || nanoseconds > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return value::rfc3339_nanoseconds_text(nanoseconds);
}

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

// The outcome of every file of the list, computed on the shared pool; the first failure stops
// the rest.
std::expected<std::vector<Content>, errors::AppError> contents_of(const std::vector<const Entry*>& files,
                                                                  std::optional<std::uint64_t> hash_limit,
                                                                  const archives::EntryFilter& filter,
                                                                  const CancelCheck& cancelled, const MemberLimits& limits) {
  std::vector<Content> contents(files.size());
  std::atomic<std::uint64_t> allowance{limits.snapshot};
  std::atomic<bool> stop{false};
  std::mutex error_lock;
  std::optional<errors::AppError> first_error;
  const auto keep_error = [&](errors::AppError error) {
    stop.store(true);
    std::lock_guard lock(error_lock);
    if (!first_error) first_error = std::move(error);
  };
  const CancelCheck stopped = [&] { return stop.load(std::memory_order_relaxed) || cancelled(); };
  try {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        try {
          auto content = content_of(*files[i], hash_limit, filter, stopped, allowance, limits);
          if (!content) return keep_error(std::move(content.error()));
          contents[i] = std::move(*content);
        } catch (...) {
          return keep_error(threads::stopped_by(std::current_exception()));
        }
      }
    });
  } catch (...) {
    keep_error(threads::stopped_by(std::current_exception()));
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return contents;
}

std::string lossy(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

std::expected<void, errors::IoError> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
  auto file = file_io::File::open(target, O_WRONLY | O_CREAT | O_TRUNC, SAVED_MODE);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write_all(bytes); !written) return written;
  return file->close();
}

}  // namespace

std::expected<TakenEntries, errors::AppError> take_within(const EntryMap& scanned,
                                                          std::optional<std::uint64_t> hash_limit,
                                                          const archives::EntryFilter& filter,
                                                          std::vector<std::string> scan_warnings,
                                                          const CancelCheck& cancelled, MemberLimits limits) {
  std::vector<const Entry*> files;
  for (const auto& [key, entry] : scanned)
    if (entry.kind == EntryKind::File) files.push_back(&entry);
  auto contents = contents_of(files, hash_limit, filter, cancelled, limits);
  if (!contents) return std::unexpected(std::move(contents.error()));
  TakenEntries taken;
  taken.warnings = std::move(scan_warnings);
  std::uint64_t over = 0;
  const auto warn = [&](std::string warning) {
    if (taken.warnings.size() < WARNING_LIMIT) {
      taken.warnings.push_back(std::move(warning));
    } else {
      ++over;
    }
  };
  taken.entries.reserve(scanned.size());
  std::size_t file = 0;
  for (const auto& [key, entry] : scanned) {
    if (!safe_relative_path(entry.relative_path)) {
      if (entry.kind == EntryKind::File) ++file;
      warn(fmt::format(UNRECORDABLE_PATH, entry.relative_path));
      continue;
    }
    SnapshotEntry recorded = recorded_entry(entry);
    if (entry.kind == EntryKind::File) {
      Content& content = (*contents)[file++];
      recorded.sha256 = std::move(content.sha256);
      recorded.unhashed = std::move(content.unhashed);
      recorded.archive = std::move(content.archive);
      if (content.warning) warn(std::move(*content.warning));
    }
    taken.entries.push_back(std::move(recorded));
  }
  if (over > 0) taken.warnings.push_back(fmt::format("{}: {}", SCAN_LABEL, more_entries_skipped(over)));
  std::stable_sort(taken.entries.begin(), taken.entries.end(),
                   [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.path < b.path; });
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
  if (!detection::is_snapshot_name(target)) return refuse(fmt::format(NOT_A_SNAPSHOT_NAME, detection::snapshot_extension));
  struct stat status {};
  const bool exists = ::stat(folder.c_str(), &status) == 0;
  if (!exists || !S_ISDIR(status.st_mode)) return refuse(std::string(NOT_A_FOLDER));

  std::error_code failure;
  std::filesystem::path root = std::filesystem::absolute(folder, failure);
  if (failure) root = folder;
  const bool insensitive = !options.case_sensitive;
  auto ignore = build_globs(options.ignore_patterns, insensitive);
  if (!ignore) return std::unexpected(std::move(ignore.error()));
  auto include = build_globs(options.include_patterns, insensitive);
  if (!include) return std::unexpected(std::move(include.error()));
  const CancelCheck never = [] { return false; };
  const ScanContext context{options, *ignore, *include, never, ENTRY_LIMIT, nullptr};
  auto scanned = scan(root, context, SCAN_LABEL);
  if (!scanned) {
    if (scanned.error() == too_many_entries(SCAN_LABEL, ENTRY_LIMIT))
      return refuse(fmt::format(TOO_MANY_ENTRIES, value::group_digits(ENTRY_LIMIT)));
    return std::unexpected(std::move(scanned.error()));
  }
  const std::optional<std::uint64_t> hash_limit =
      options.compare_hash ? std::nullopt : std::optional<std::uint64_t>(options.maximum_content_size);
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
  file.entry_count = taken->entries.size();
  file.warnings = std::move(taken->warnings);
  file.entries = std::move(taken->entries);
  auto bytes = compact_json(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // What the reader would refuse is not written.
  if (auto invalid = validate(file)) return std::unexpected(errors::AppError::stored_data_invalid(*invalid, 0, 0));
  if (bytes->size() > FILE_SIZE_LIMIT) return refuse(std::string(TOO_LARGE));

  const app_group::TemporaryCover cover = [](const std::filesystem::path& path) {
    return std::make_shared<sources::RemovalOnSignal>(path);
  };
  auto written = write(target, *bytes, cover);
  if (!written && written.error().io_class == errors::IoClass::PermissionDenied) written = write_in_place(target, *bytes);
  if (!written) return refuse(fmt::format(NOT_SAVED, written.error().text));
  (void)::chmod(target.c_str(), SAVED_MODE);
  return domain::FolderSnapshotSaved{lossy(target), summary_of(file), file.warnings};
}

}  // namespace quorvel::comparison::folder::snapshot
