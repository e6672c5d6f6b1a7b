/*
 * Puts folder entries in the orders that lookup, listing and merging need, reads files as UTF-8
 * text, and reports write failures and conflicts. The functions share no state: each works on what
 * its caller passes in. The index and the merge order hold pointers and views into the caller's
 * entries, so those must stay in place while either is in use.
 */
#include "engines/folder_three_way/pieces.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "detection/sources/read_source.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::folder_three_way {

namespace {

constexpr auto NOT_WRITTEN = "{} could not be written in the output folder: {}";

}  // namespace

PathIndex by_path(std::span<const domain::FolderEntryDifference> entries) {
  std::vector<std::pair<std::string_view, Seen>> pairs;
  pairs.reserve(entries.size());
  for (const domain::FolderEntryDifference& entry : entries) pairs.emplace_back(entry.relative_path, &entry);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PathIndex index;
  // The stable sort leaves equal paths in input order, so assigning over the earlier one keeps the
  // later. Sorted input also makes the end the right hint for each new path.
  for (const auto& [path, seen] : pairs) index.insert_or_assign(index.end(), path, seen);
  return index;
}

void sort_for_listing(std::vector<ThreeWayFolderEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ThreeWayFolderEntry& a, const ThreeWayFolderEntry& b) {
    const bool a_conflict = a.status == ThreeWayStatus::Conflict;
    const bool b_conflict = b.status == ThreeWayStatus::Conflict;
    // True just when a is the conflict, which puts it first.
    if (a_conflict != b_conflict) return a_conflict;
    return a.relative_path < b.relative_path;
  });
}

std::vector<const ThreeWayFolderEntry*> merge_order(std::span<const ThreeWayFolderEntry> entries) {
  std::vector<const ThreeWayFolderEntry*> order;
  order.reserve(entries.size());
  for (const ThreeWayFolderEntry& entry : entries) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(), [](const ThreeWayFolderEntry* a, const ThreeWayFolderEntry* b) {
    // A folder's path is a prefix of its contents' paths and so sorts first; "a-b" still falls
    // between "a" and "a/x", as '-' is below '/'.
    return a->relative_path < b->relative_path;
  });
  return order;
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

std::optional<std::string> utf8_text(const std::filesystem::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  // Not blocking: a pipe put in the file's place after the check is then no text, not a hang.
  auto file = file_io::File::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  // The path may name something else by now, so the opened descriptor is checked again.
  if (!file || ::fstat(file->fd(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  auto bytes = file->read_rest();
  if (!bytes) return std::nullopt;
  const auto text = sources::decode_text_bytes(*bytes);
  if (!text || !*text) return std::nullopt;
  // The raw bytes are returned, not the decoded text, so they must be UTF-8 themselves.
  if (!encodings::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

errors::AppError not_written(const std::filesystem::path& path, const errors::IoError& error) {
  return errors::AppError::with_text(errors::AppError::Kind::FolderOperationFailed,
                                     fmt::format(NOT_WRITTEN, encodings::lossy_utf8(path.native()), errors::io_reason(error)));
}

void note_conflict(ThreeWayMergeOutcome& outcome, std::string_view relative_path, std::string_view kind) {
  outcome.conflicts.push_back(MergeConflictFile{std::string(relative_path), std::string(kind)});
}

std::optional<errors::IoError> set_modification_time(int fd, std::int64_t seconds, long nanoseconds) {
  // UTIME_OMIT leaves the access time as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  std::optional<errors::IoError> failure;
  // errno is read before close, which could overwrite it.
  if (::futimens(fd, times) != 0) failure = errors::IoError::from_errno(errno);
  ::close(fd);
  return failure;
}

}  // namespace quorvel::comparison::folder_three_way
