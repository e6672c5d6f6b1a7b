/*
 * Keeps recognized text in one map for the whole process, keyed by file identity and page. A
 * caller takes an identity from FileIdentity::of, asks cached, and on a miss hands the new text to
 * remember. The functions that touch the map take the same mutex, which guards the entries and the
 * byte total together.
 */
#include "formats/ocr/cache.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::ocr {

namespace {

struct Key {
  FileIdentity identity;
  std::uint64_t page = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// Must use no field that equality ignores, or equal keys could land in different buckets. A
// missing time is just not mixed in; a clash of hashes is settled by operator==.
struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    // hash_value agrees with the comparison of paths component by component.
    std::size_t h = std::filesystem::hash_value(key.identity.path);
    const auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(key.identity.size);
    mix(key.page);
    if (key.identity.modified) {
      mix(static_cast<std::uint64_t>(key.identity.modified->tv_sec));
      mix(static_cast<std::uint64_t>(key.identity.modified->tv_nsec));
    }
    return h;
  }
};

struct Cache {
  std::mutex mutex;
  std::unordered_map<Key, std::string, KeyHash> entries;
  std::uint64_t total = 0;
};

// Built once on first use, even when two threads come here together.
Cache& the_cache() {
  static Cache cache;
  return cache;
}

}  // namespace

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  // timespec has no comparison of its own, so its parts are compared; two missing times are equal.
  const bool same_time = a.modified.has_value() == b.modified.has_value() &&
                         (!a.modified || (a.modified->tv_sec == b.modified->tv_sec &&
                                          a.modified->tv_nsec == b.modified->tv_nsec));
  return same_time && a.size == b.size && a.path == b.path;
}

std::optional<FileIdentity> FileIdentity::of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  FileIdentity identity;
  std::error_code failed;
  // The error_code form reports failure without throwing; the path is then kept as given.
  auto canonical = std::filesystem::canonical(path, failed);
  identity.path = failed ? path : std::move(canonical);
  identity.modified = status.st_mtim;
  identity.size = static_cast<std::uint64_t>(status.st_size);
  return identity;
}

std::optional<std::string> cached(const FileIdentity& identity, std::uint64_t page) {
  Cache& cache = the_cache();
  const std::lock_guard lock(cache.mutex);
  const auto found = cache.entries.find(Key{identity, page});
  if (found == cache.entries.end()) return std::nullopt;
  // The copy is made before the lock is released, so a later clear cannot reach it.
  return found->second;
}

void remember(const FileIdentity& identity, std::uint64_t page, std::string text) {
  Key key{identity, page};
  Cache& cache = the_cache();
  const std::lock_guard lock(cache.mutex);
  if (cache.total + text.size() > MEMORY_LIMIT) {
    cache.entries.clear();
    cache.total = 0;
  }
  // The size must be read before the next line moves the text away.
  cache.total += text.size();
  cache.entries.insert_or_assign(std::move(key), std::move(text));
}

std::uint64_t remembered_bytes() {
  Cache& cache = the_cache();
  const std::lock_guard lock(cache.mutex);
  return cache.total;
}

void forget_everything() {
  Cache& cache = the_cache();
  const std::lock_guard lock(cache.mutex);
  cache.entries.clear();
  cache.total = 0;
}

std::string recognizer_version() {
  struct utsname system {};
  // Without a system release the name carries no suffix, so it differs from one made with it.
  if (::uname(&system) != 0) return "vision-accurate-4";
  return "vision-accurate-4:" + encodings::lossy_utf8(system.release);
}

}  // namespace quorvel::comparison::ocr
