/*
 * Keeps recent comparisons in one list for the whole process, ordered by last use and guarded by a
 * mutex. A hit moves its entry to the front and a new entry drops the oldest from the back;
 * callers holding a dropped one keep it alive.
 */
#include "engines/bytes/comparison_cache.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace quorvel::comparison::bytes {

namespace {

struct Cache {
  std::mutex mutex;
  // Most recently used first.
  std::deque<std::pair<std::string, std::shared_ptr<const CachedComparison>>> entries;
};

Cache& cache() {
  // Never deleted, so it stays usable while other static objects are destroyed.
  static Cache* const instance = new Cache();
  return *instance;
}

}  // namespace

std::shared_ptr<const CachedComparison> cached(std::string_view key) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    if (it->first != key) continue;
    auto entry = std::move(*it);
    c.entries.erase(it);
    c.entries.push_front(std::move(entry));
    return c.entries.front().second;
  }
  return nullptr;
}

void remember(std::string key, std::shared_ptr<const CachedComparison> entry) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  // Leaves one entry per key.
  std::erase_if(c.entries, [&](const auto& pair) { return pair.first == key; });
  c.entries.emplace_front(std::move(key), std::move(entry));
  while (c.entries.size() > CACHED_COMPARISONS) c.entries.pop_back();
}

}  // namespace quorvel::comparison::bytes
