/*
 * Computes one digest for a whole tree and keeps the memory of entries that are renamed away and
 * later put back. The digest walk uses its own stack and feeds one record per entry to a single
 * SHA-256 in a fixed order. The memory lives in the shared MOVED_BACK table, keyed by device and
 * inode and guarded by its lock. remember_before_moving must run before the rename, while the old
 * change time can still be read, and remember_moved_back after the entry is back, as
 * restore_backup does.
 */
#include "engines/folder/sync/fingerprint.hpp"

#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

#include "base/encodings/sha256.hpp"
#include "base/encodings/utf8.hpp"
#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/sync/expectations.hpp"
#include "engines/folder/sync/internal/sync_fs.hpp"
#include "engines/folder/sync/moved_back.hpp"

namespace quorvel::comparison::folder {

namespace {

constexpr std::string_view FINDER_FILE = ".DS_Store";

// Times are recorded as 16-byte nanosecond counts.
__extension__ using Wide = unsigned __int128;

// Lowest byte first, whatever the machine's own order: 258 in 8 bytes is 02 01 and six zeros.
// Fixed widths keep the fields of a record from running into each other.
void little_endian(std::string& out, Wide value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
    value >>= 8;
  }
}

std::optional<EntryTime> modified_of(const struct stat& status) {
  return EntryTime{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

}  // namespace

std::expected<std::string, errors::AppError> fingerprint_tree(const std::filesystem::path& path, bool by_content) {
  encodings::Sha256 digest;
  struct Pending {
    std::string relative;
    std::filesystem::path full;
    // False leaves the entry's own record out of the digest; a folder is still walked.
    bool counted;
  };
  // The starting entry has an empty relative path, which is why its own name and place do not
  // reach the digest.
  std::vector<Pending> pending{{std::string(), path, true}};
  std::string record;
  while (!pending.empty()) {
    Pending at = std::move(pending.back());
    pending.pop_back();
    auto status = sync_fs::own_status(at.full);
    if (!status) return std::unexpected(errors::AppError::io(std::move(status.error())));
    // A record is the relative path, a NUL, the kind with its data, and a closing NUL. File names
    // cannot hold a NUL, so the path ends unambiguously.
    record.assign(encodings::lossy_utf8(at.relative));
    record.push_back('\0');
    if (S_ISDIR(status->st_mode)) {
      record += "directory";
    } else if (S_ISREG(status->st_mode)) {
      record += "file";
      little_endian(record, static_cast<std::uint64_t>(status->st_size), 8);
      if (by_content) {
        auto hashed = hash_file_with_cache(at.full.native(), [] { return false; }, false, nullptr);
        if (!hashed) return std::unexpected(std::move(hashed.error()));
        record += *hashed;
      } else {
        Wide nanoseconds = 0;
        // Times before 1970 all count as zero, since a negative number cast to the unsigned type
        // would turn into a huge one.
        if (status->st_mtim.tv_sec >= 0)
          nanoseconds = static_cast<Wide>(status->st_mtim.tv_sec) * 1'000'000'000u +
                        static_cast<Wide>(status->st_mtim.tv_nsec);
        little_endian(record, nanoseconds, 16);
      }
    } else if (S_ISLNK(status->st_mode)) {
      auto target = sync_fs::read_link(at.full, static_cast<std::size_t>(status->st_size));
      if (!target) return std::unexpected(errors::AppError::io(std::move(target.error())));
      record += "link";
      record += encodings::lossy_utf8(*target);
    } else {
      record += "special";
    }
    record.push_back('\0');
    if (at.counted) digest.update(record);
    if (!S_ISDIR(status->st_mode)) continue;
    auto names = sync_fs::sorted_names(at.full);
    if (!names) return std::unexpected(errors::AppError::io(std::move(names.error())));
    // Pushed last to first, so the stack hands them back in byte order and each folder's contents
    // come right after it. The digest depends on this order.
    for (auto name = names->rbegin(); name != names->rend(); ++name) {
      std::string relative = at.relative.empty() ? *name : at.relative + "/" + *name;
      pending.push_back({std::move(relative), at.full / *name, *name != FINDER_FILE});
    }
  }
  return encodings::hex(digest.finish());
}

void remember_before_moving(const std::filesystem::path& path) {
  auto status = sync_fs::own_status(path);
  if (!status) return;
  const EntryFacts facts = EntryFacts::of(*status);
  const EntryIdentity key{static_cast<std::uint64_t>(facts.device), facts.inode};
  const EntryTime changed{facts.changed_seconds, facts.changed_nanoseconds};
  const std::lock_guard lock(MOVED_BACK.lock);
  // At the limit the whole memory is dropped, this entry's earlier record included, so the version
  // below is then made afresh.
  if (MOVED_BACK.records.size() >= MOVED_BACK_LIMIT) MOVED_BACK.records.clear();
  std::string version;
  const auto found = MOVED_BACK.records.find(key);
  // A rename can alter the change time though the contents are the same. If an entry left with
  // change time 100, came back with 200 and still shows 200, it keeps the version made from 100;
  // with any other change time a new version is made.
  if (found != MOVED_BACK.records.end() && found->second.state == MovedBack::State::returned &&
      found->second.changed_after_return == changed) {
    version = found->second.version;
  } else {
    version = file_version(key.first, key.second, changed.first, changed.second);
  }
  MOVED_BACK.records[key] = MovedBack{MovedBack::State::away, std::move(version),
                                      static_cast<std::uint64_t>(status->st_size), modified_of(*status), {0, 0}};
}

void remember_moved_back(const std::filesystem::path& path) {
  auto status = sync_fs::own_status(path);
  if (!status) return;
  const EntryFacts facts = EntryFacts::of(*status);
  const EntryIdentity key{static_cast<std::uint64_t>(facts.device), facts.inode};
  const std::lock_guard lock(MOVED_BACK.lock);
  const auto found = MOVED_BACK.records.find(key);
  // An entry that was never remembered, or whose record was dropped, is left alone.
  if (found == MOVED_BACK.records.end()) return;
  MovedBack& record = found->second;
  const std::optional<EntryTime> now = modified_of(*status);
  // Size and modification time must both match what was noted before the move; otherwise the
  // record stays "away" and its version is not reused by the next move.
  const bool unchanged = record.size == static_cast<std::uint64_t>(status->st_size) && record.modified && now &&
                         *record.modified == *now;
  record.state = unchanged ? MovedBack::State::returned : MovedBack::State::away;
  record.changed_after_return = {facts.changed_seconds, facts.changed_nanoseconds};
}

std::expected<void, errors::AppError> restore_backup(const std::filesystem::path& backup,
                                                     const std::filesystem::path& original) {
  if (original.has_parent_path()) {
    if (auto made = sync_fs::create_folders(original.parent_path()); !made)
      return std::unexpected(errors::AppError::io(std::move(made.error())));
  }
  // Fails if something already stands at the original path; folders created above stay.
  if (auto renamed = sync_fs::rename_entry(backup, original); !renamed)
    return std::unexpected(errors::AppError::io(std::move(renamed.error())));
  remember_moved_back(original);
  return {};
}

}  // namespace quorvel::comparison::folder
