#pragma once

#include <cstdint>
#include <string>

namespace quorvel::comparison::bytes {

// The bounds of one byte alignment, so that it ends on files of any size and any difference.
struct ByteLimits {
  // Ranges recorded; reaching it stops the alignment.
  std::uint64_t max_ranges = 0;
  // Rolling-hash lookups of the whole alignment; once spent, no region is anchored any more.
  std::uint64_t anchor_lookups = 0;
  // Shortest-edit work of the whole alignment; once spent, no region is searched any more.
  std::uint64_t gap_work = 0;
  // A region whose two sides hold this many bytes together, or fewer, is searched for its edits.
  std::uint64_t gap_size = 0;
  // The largest edit distance one search looks for.
  std::uint64_t gap_edits = 0;
  // The most blocks the left side of a region is cut into for anchoring, and the smallest block.
  std::uint64_t index_blocks = 0;
  std::uint64_t min_block = 0;
  // Files up to this size are read into memory; larger ones are read in pages.
  std::uint64_t in_memory_limit = 0;

  friend bool operator==(const ByteLimits&, const ByteLimits&) = default;
};

// Every limit's name and value, in field order.
std::string limits_text(const ByteLimits& limits);

}  // namespace quorvel::comparison::bytes
