#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain/comparison_summary.hpp"
#include "domain/line_difference.hpp"

namespace quorvel::comparison::text {

// A comparison keeps at most this many line differences; the rest are only counted.
inline constexpr std::size_t LINE_DIFFERENCE_LIMIT = 50'000;

// The steps all inline alignments of one comparison's changed lines share.
inline constexpr std::uint64_t INLINE_STEP_BUDGET = 20'000'000;

// The line differences and counts of one comparison.
struct Report {
  std::vector<domain::LineDifference> differences;
  domain::ComparisonSummary summary;
  // Differences counted but not kept because the list was full.
  std::uint64_t left_out = 0;
  // Steps left for the inline alignments of changed lines.
  std::uint64_t step_budget = INLINE_STEP_BUDGET;

  // Counts the difference by its change type, and keeps it (numbered by its place in the
  // list) while the list holds fewer than LINE_DIFFERENCE_LIMIT.
  void push(domain::LineDifference difference);
};

}  // namespace quorvel::comparison::text
