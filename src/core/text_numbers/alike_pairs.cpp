/*
 * Pairs lines of two texts that have the same wording and numbers within a tolerance, keeping both
 * sides in ascending order. Small inputs get an exact answer from a dynamic-programming table.
 * Larger ones are paired greedily twice, with a short and a long look-ahead, and pairing_cost
 * picks the cheaper result. Both ways count cost alike: a line dropped, added or replaced by
 * another costs one.
 */
#include "core/text_numbers/alike_pairs.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace quorvel::comparison::text_numbers {

namespace {

// The exact pairing: a table of the least changes from each (i, j) to the ends, walked from the
// start.
std::vector<LinePair> alike_pairs_by_table(std::span<const LineNumbersView> left, std::span<const LineNumbersView> right,
                                           double tolerance) {
  const std::size_t n = left.size();
  const std::size_t m = right.size();
  const std::size_t width = m + 1;
  std::vector<std::uint32_t> table((n + 1) * width);
  auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  // Once one side is used up, each line left on the other costs one change.
  for (std::size_t j = 0; j <= m; ++j) cell(n, j) = static_cast<std::uint32_t>(m - j);
  for (std::size_t i = 0; i <= n; ++i) cell(i, m) = static_cast<std::uint32_t>(n - i);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      if (lines_alike(left[i], right[j], tolerance)) {
        // Pairing alike lines at once loses nothing, because neighbouring cells differ by at most
        // one.
        cell(i, j) = cell(i + 1, j + 1);
      } else {
        cell(i, j) = 1 + std::min({cell(i + 1, j), cell(i, j + 1), cell(i + 1, j + 1)});
      }
    }
  }
  std::vector<LinePair> pairs;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (lines_alike(left[i], right[j], tolerance)) {
      pairs.emplace_back(i++, j++);
    } else if (cell(i, j) == cell(i + 1, j + 1) + 1) {
      // The walk undoes the choice that gave the cell its value. On a tie it prefers replacing a
      // line on both sides, then skipping a left line, then a right one.
      ++i;
      ++j;
    } else if (cell(i, j) == cell(i + 1, j) + 1) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

}  // namespace

// Pairs must ascend on both sides and stay within the counts, or the unsigned differences wrap.
// With pairs (0,0) and (1,2) for 2 and 3 lines, the gap before the second pair costs max(0, 1) = 1
// and the tail 0. Without pairs the cost is the larger count.
std::size_t pairing_cost(std::span<const LinePair> pairs, std::size_t left_count, std::size_t right_count) {
  std::size_t cost = 0;
  std::size_t next_left = 0;
  std::size_t next_right = 0;
  for (const auto& [i, j] : pairs) {
    cost += std::max(i - next_left, j - next_right);
    next_left = i + 1;
    next_right = j + 1;
  }
  return cost + std::max(left_count - next_left, right_count - next_right);
}

std::vector<LinePair> alike_pairs_in_turn(std::span<const LineNumbersView> left, std::span<const LineNumbersView> right,
                                          std::size_t look_ahead, double tolerance) {
  // Each queue keeps the right positions of one wording, ascending; used ones leave from the front.
  struct Queue {
    std::vector<std::size_t> positions;
    std::size_t front = 0;
  };
  std::unordered_map<std::string_view, Queue> by_wording;
  by_wording.reserve(right.size());
  for (std::size_t j = 0; j < right.size(); ++j) by_wording[right[j].wording].positions.push_back(j);
  std::vector<LinePair> pairs;
  // Right positions below this are spent for every wording, which keeps the pairs from crossing.
  // It only grows, so queue fronts never need to move back.
  std::size_t lowest_usable = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const auto found = by_wording.find(left[i].wording);
    if (found == by_wording.end()) continue;
    Queue& queue = found->second;
    while (queue.front < queue.positions.size() && queue.positions[queue.front] < lowest_usable) ++queue.front;
    const std::size_t looked = std::min(look_ahead, queue.positions.size() - queue.front);
    for (std::size_t k = 0; k < looked; ++k) {
      const std::size_t j = queue.positions[queue.front + k];
      if (numbers_within_tolerance(left[i].numbers, right[j].numbers, tolerance)) {
        pairs.emplace_back(i, j);
        lowest_usable = j + 1;
        break;
      }
    }
  }
  return pairs;
}

std::vector<LinePair> alike_pairs(std::span<const LineNumbersView> left, std::span<const LineNumbersView> right,
                                  double tolerance) {
  const std::size_t n = left.size();
  const std::size_t m = right.size();
  std::size_t cells = 0;
  // An overflowing product counts as too large for the table.
  if (!__builtin_mul_overflow(n, m, &cells) && cells <= ALIKE_TABLE_CELLS) {
    return alike_pairs_by_table(left, right, tolerance);
  }
  std::vector<LinePair> first = alike_pairs_in_turn(left, right, 1, tolerance);
  // A longer look-ahead finds more partners but may jump far ahead and block later lines, so
  // neither result is better by rule.
  std::vector<LinePair> wide = alike_pairs_in_turn(left, right, 64, tolerance);
  const std::size_t first_cost = pairing_cost(first, n, m);
  const std::size_t wide_cost = pairing_cost(wide, n, m);
  std::vector<LinePair>& chosen = wide_cost < first_cost ? wide : first;
  // A pairing is returned only if it beats pairing nothing, whose cost is max(n, m). `chosen` is a
  // reference, so without the move the vector would be copied.
  if (std::min(first_cost, wide_cost) < std::max(n, m)) return std::move(chosen);
  return {};
}

}  // namespace quorvel::comparison::text_numbers
