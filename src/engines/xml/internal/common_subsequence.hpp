#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::comparison::xml {

// The pairs of one longest common subsequence of n left and m right items, by a table of counts
// filled from the ends and walked from the starts: equal items pair; otherwise the walk passes
// over the right item when that keeps the longer subsequence, else over the left one (so on a tie
// the left item is passed over first). `same(i, j)` compares items; `pair(i, j)` takes a pair.
template <typename Same, typename Pair>
void common_subsequence(std::size_t n, std::size_t m, const Same& same, const Pair& pair) {
  const auto width = m + 1;
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      table[i * width + j] = same(i, j) ? table[(i + 1) * width + j + 1] + 1
                                        : std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (same(i, j)) {
      pair(i++, j++);
    } else if (table[(i + 1) * width + j] < table[i * width + j + 1]) {
      ++j;
    } else {
      ++i;
    }
  }
}

}  // namespace quorvel::comparison::xml
