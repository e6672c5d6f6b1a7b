#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/bytes/alignment.hpp"
#include "engines/bytes/byte_comparison.hpp"

namespace quorvel::comparison::bytes {

// A comparison kept for reuse, with the files' identities when it started.
struct CachedComparison {
  ByteComparison comparison;
  std::string left_path;
  std::string right_path;
  std::vector<Segment> segments;
  Identity left_identity;
  Identity right_identity;
  std::uint64_t shown_rows = 0;
};

// How many comparisons the process keeps, the least recently used leaving first.
inline constexpr std::size_t CACHED_COMPARISONS = 8;

// The entry stored under the key, made the most recently used; none.
std::shared_ptr<const CachedComparison> cached(std::string_view key);

// Stores an entry as the most recently used, in place of any under the same key.
void remember(std::string key, std::shared_ptr<const CachedComparison> entry);

}  // namespace quorvel::comparison::bytes
