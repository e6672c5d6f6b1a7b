/*
 * Builds folder entries from file-system facts and computes their fingerprints. A stat result is
 * first reduced to facts; scanning then picks from them the values that matter for the entry's
 * kind and, on request, replaces a link's values with those of its target. The fingerprint is a
 * hash over kind, size, time and link target, computed on demand unless one was stored during the
 * scan.
 */
#include "engines/folder/entry.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"
#include "detection/sources/fingerprint.hpp"
#include "base/value/number_text.hpp"

namespace quorvel::comparison::folder {

namespace {

// The four values a fingerprint is made of, and the permissions.
struct FingerprintParts {
  EntryKind kind = EntryKind::Other;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::string> link_target;
  std::optional<std::uint32_t> permissions;
};


std::optional<std::string> link_text(const std::string& path) {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  // readlink cuts a long target without an error, so a completely filled buffer may hold only part
  // of it and is not trusted.
  if (static_cast<std::size_t>(length) < buffer.size())
    return encodings::lossy_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
  // A target longer than the buffer: ask again with room for it.
  std::string target(1 << 16, '\0');
  const ssize_t longer = ::readlink(path.c_str(), target.data(), target.size());
  if (longer < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(longer));
  return encodings::lossy_utf8(target);
}

// Size is kept only for files and the target only for links, so a directory's st_size does not
// reach its fingerprint. An unreadable link leaves the target empty.
FingerprintParts fingerprint_parts(const std::string& path, const EntryFacts& facts) {
  FingerprintParts parts;
  parts.kind = facts.kind;
  if (facts.kind == EntryKind::File) parts.size = facts.size;
  if (facts.kind == EntryKind::Symlink) parts.link_target = link_text(path);
  if (facts.modified) parts.modified = value::integer_text(*facts.modified);
  parts.permissions = facts.permissions;
  return parts;
}

}  // namespace

EntryFacts EntryFacts::of(const struct stat& status) {
  EntryFacts facts;
  const mode_t mode = status.st_mode;
  facts.kind = S_ISDIR(mode)   ? EntryKind::Directory
               : S_ISREG(mode) ? EntryKind::File
               : S_ISLNK(mode) ? EntryKind::Symlink
                               : EntryKind::Other;
  const auto& time = status.st_mtim;
  // A negative time would wrap when cast to unsigned, so it leaves modified unset. 5 s and 7 ns
  // give 5,000,000,007.
  if (time.tv_sec >= 0 && time.tv_nsec >= 0 && time.tv_nsec < 1'000'000'000)
    facts.modified = static_cast<Nanoseconds>(time.tv_sec) * 1'000'000'000u + static_cast<Nanoseconds>(time.tv_nsec);
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  facts.permissions = static_cast<std::uint32_t>(mode & 07777);
  facts.device = static_cast<std::int64_t>(status.st_dev);
  facts.inode = static_cast<std::uint64_t>(status.st_ino);
  facts.changed_seconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  facts.changed_nanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  facts.size = static_cast<std::uint64_t>(status.st_size);
  if (S_ISCHR(mode) || S_ISBLK(mode))
    facts.device_node = DeviceNode{S_ISBLK(mode), static_cast<std::uint32_t>(major(status.st_rdev)),
                                   static_cast<std::uint32_t>(minor(status.st_rdev))};
  return facts;
}

// The size is not part of this text, although equality of keys compares it.
std::string HashCacheKey::version_text() const {
  // Unsigned, so that a device number with its top bit set prints as the number the disk gives.
  return fmt::format("{:x}-{:x}-{:x}-{:x}", static_cast<std::uint64_t>(device), inode,
                     static_cast<std::uint64_t>(changed_seconds), static_cast<std::uint64_t>(changed_nanoseconds));
}

std::string Entry::fingerprint() const {
  // For a followed link the stored value describes the link, while kind, size and modified
  // describe its target, so recomputing would give another result.
  if (stored_fingerprint) return *stored_fingerprint;
  return entry_fingerprint(kind, size, modified, link_target);
}

std::string entry_fingerprint(EntryKind kind, std::optional<std::uint64_t> size,
                              const std::optional<std::string>& modified, const std::optional<std::string>& link_target) {
  std::string bytes(domain::spelling(kind));
  bytes.push_back('\0');
  const std::uint64_t count = size.value_or(0);
  // Lowest byte first, whatever the machine's own order: 258 is written as 02 01 and six zero
  // bytes. An absent size hashes like zero.
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((count >> shift) & 0xFF));
  bytes.push_back('\0');
  if (modified) bytes += *modified;
  bytes.push_back('\0');
  if (link_target) bytes += *link_target;
  return sources::fingerprint_bytes(bytes);
}

Entry scanned_entry(std::string relative_path, std::string path, const EntryFacts& facts, bool follow) {
  FingerprintParts parts = fingerprint_parts(path, facts);
  Entry entry;
  struct stat target {};
  entry.device_node = facts.device_node;
  // stat follows the link where the given facts describe the link itself. If it fails, as for a
  // dangling link, the entry keeps the link's own facts.
  if (follow && facts.kind == EntryKind::Symlink && ::stat(path.c_str(), &target) == 0) {
    // Has to come before parts is overwritten below, as it needs the link's own time and target.
    entry.stored_fingerprint = entry_fingerprint(EntryKind::Symlink, std::nullopt, parts.modified, parts.link_target);
    const EntryFacts resolved = EntryFacts::of(target);
    // The resolved kind is no longer a link, so link_target ends up empty here.
    parts = fingerprint_parts(path, resolved);
    entry.device_node = resolved.device_node;
  } else if (facts.kind == EntryKind::File) {
    // Only a path that is itself a regular file gets an identity; a followed link has none, even
    // when its target is a file.
    entry.identity = HashCacheKey{facts.size, facts.device, facts.inode, facts.changed_seconds, facts.changed_nanoseconds};
  }
  entry.size = parts.size;
  entry.kind = parts.kind;
  entry.modified = std::move(parts.modified);
  entry.link_target = std::move(parts.link_target);
  entry.permissions = parts.permissions;
  entry.clone_id = facts.clone_id;
  entry.relative_path = std::move(relative_path);
  // Moved last, since the steps above still read the link and its target through path.
  entry.path = std::move(path);
  return entry;
}

}  // namespace quorvel::comparison::folder
