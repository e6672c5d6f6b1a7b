#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "formats/domain/folder_entry.hpp"
#include "base/value/arena.hpp"

struct stat;

namespace quorvel::comparison::folder {

namespace snapshot {
struct Recorded;
}

__extension__ typedef unsigned __int128 Nanoseconds;

using domain::EntryKind;
using domain::FolderDifferenceType;

// A character or block device: which device the node stands for.
struct DeviceNode {
  bool block = false;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const DeviceNode&, const DeviceNode&) = default;
};

// What the file system says of one path.
struct EntryFacts {
  EntryKind kind = EntryKind::Other;
  std::uint64_t size = 0;
  // Nanoseconds since the epoch; none before 1970.
  std::optional<Nanoseconds> modified;
  std::optional<std::uint32_t> permissions;
  // st_dev whole: a narrower device number would merge devices.
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::optional<std::uint64_t> clone_id;
  // Only for device nodes.
  std::optional<DeviceNode> device_node;

  static EntryFacts of(const struct stat& status);
};

// One version of a file, the key its content digest is cached under.
struct HashCacheKey {
  std::uint64_t size = 0;
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;

  // "{device}-{inode}-{seconds}-{nanoseconds}" in lower-case hexadecimal.
  std::string version_text() const;
  friend bool operator==(const HashCacheKey&, const HashCacheKey&) = default;
};

// What a folder comparison knows of one entry of one side.
struct Entry {
  std::optional<std::uint64_t> size;
  std::optional<HashCacheKey> identity;
  std::optional<std::uint64_t> clone_id;
  std::string relative_path;
  // The native text of the file-system path (a parsed path would cost a list of components).
  std::string path;
  EntryKind kind = EntryKind::Other;
  std::optional<std::string> modified;
  std::optional<std::string> link_target;
  std::optional<std::string> recorded_hash;
  std::optional<std::string> unwrapped_path;
  std::optional<std::uint32_t> permissions;
  std::optional<std::string> stored_fingerprint;
  // Two device nodes of one name may stand for different devices.
  std::optional<DeviceNode> device_node;
  // Present only for an entry taken from a snapshot file: the file it stands for is not there.
  std::shared_ptr<const snapshot::Recorded> recorded;
  bool archive_member = false;
  bool content_unreadable = false;

  // Inside an archive or recorded by a snapshot: there is no file to open.
  bool off_disk() const noexcept { return archive_member || recorded != nullptr; }

  // The stored fingerprint, else the one of the entry's kind, size, time and link target.
  std::string fingerprint() const;
};

// The entry of a scanned path from its own facts (links not followed); with `follow` a link
// that resolves takes its target's facts and keeps its own fingerprint. Never fails.
Entry scanned_entry(std::string relative_path, std::string path, const EntryFacts& facts, bool follow);

// SHA-256 of the kind's word, NUL, size (64-bit little-endian, 0 when absent), NUL, modified,
// NUL, link target, in lower-case hexadecimal.
std::string entry_fingerprint(EntryKind kind, std::optional<std::uint64_t> size,
                              const std::optional<std::string>& modified, const std::optional<std::string>& link_target);

// Hands out a map's nodes from an arena that the map owns through its allocator, and frees them
// all with the map: a side's hundred thousand entries then cost a few huge pages, where separate
// nodes would fault in a new page every few entries. Erased nodes wait for the map to go.
template <typename T>
class EntryNodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  EntryNodeAllocator() : arena_(std::make_shared<value::Arena>()) {}
  template <typename U>
  EntryNodeAllocator(const EntryNodeAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16, "the arena aligns to 16 bytes at most");
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T*, std::size_t) noexcept {}
  // A copied map fills an arena of its own, so that two maps never share one between threads.
  EntryNodeAllocator select_on_container_copy_construction() const { return EntryNodeAllocator(); }
  const std::shared_ptr<value::Arena>& arena() const noexcept { return arena_; }
  friend bool operator==(const EntryNodeAllocator& a, const EntryNodeAllocator& b) noexcept { return a.arena_ == b.arena_; }

 private:
  std::shared_ptr<value::Arena> arena_;
};

// One side's entries by entry key, in the key's byte order.
using EntryMap = std::map<std::string, Entry, std::less<std::string>, EntryNodeAllocator<std::pair<const std::string, Entry>>>;

}  // namespace quorvel::comparison::folder
