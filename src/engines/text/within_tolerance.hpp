#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "core/text_numbers/number.hpp"

namespace quorvel::comparison::text {

// One side of a comparison under a number tolerance: per line, in order, its compared text, its
// wording (numbers taken out) and its numbers.
struct LinesWithNumbers {
  std::span<const std::string_view> texts;
  std::span<const std::string_view> wordings;
  std::span<const std::vector<text_numbers::Number>> numbers;
};

// Both sides and the tolerance, as the alike test of lines sees them.
struct ToleranceContext {
  LinesWithNumbers left;
  LinesWithNumbers right;
  double tolerance = 0.0;
};

// One step of a line-by-line script, with 0-based lines; a removed step has no right line and
// an added step no left line.
struct DiffStep {
  enum class Kind : std::uint8_t { Equal, Removed, Added };
  Kind kind = Kind::Equal;
  std::size_t left = 0;
  std::size_t right = 0;

  static constexpr DiffStep equal(std::size_t left, std::size_t right) { return {Kind::Equal, left, right}; }
  static constexpr DiffStep removed(std::size_t left) { return {Kind::Removed, left, 0}; }
  static constexpr DiffStep added(std::size_t right) { return {Kind::Added, 0, right}; }

  friend bool operator==(const DiffStep&, const DiffStep&) = default;
};

// Given a left range (start, count) and a right range, the pairs (left offset, right offset)
// within the ranges, ascending on both sides, to take as unchanged.
using AlikePairsFunction = std::function<std::vector<std::pair<std::size_t, std::size_t>>(
    const ToleranceContext&, std::size_t left_start, std::size_t left_count, std::size_t right_start,
    std::size_t right_count)>;

// The alike pairs of the two ranges' lines within the context's tolerance.
std::vector<std::pair<std::size_t, std::size_t>> alike_pairs_in_ranges(const ToleranceContext& context,
                                                                       std::size_t left_start, std::size_t left_count,
                                                                       std::size_t right_start,
                                                                       std::size_t right_count);

// Replaces each changed stretch holding removed and added lines by the alike pairs found in it
// (as equal steps) and the lines around them.
void alike_taken_as_equal(std::vector<DiffStep>& steps, const ToleranceContext& context,
                          const AlikePairsFunction& alike_pairs);

// Steps grouped into equal runs and changes (deletion, insertion or replacement); positions
// come from running counts, not from the steps' lines.
EditScript operations_of_steps(std::span<const DiffStep> steps);

// The script with changes joined: runs of only removed or only added lines slide (within 999
// places, over identical lines) next to a change holding the other kind, and alike lines inside
// each change become equal.
EditScript changes_joined(std::span<const EditOperation> script, const ToleranceContext& context);

// The script of a line diff redone so that lines alike within the tolerance are equal: the
// better of the joined script and a joined script from a diff of the wordings. A wording diff
// whose script is not used leaves ALIGNMENT_CUT_SHORT as it was.
EditScript changes_within_tolerance(std::span<const EditOperation> script, const LinesWithNumbers& left,
                                    const LinesWithNumbers& right, double tolerance);

}  // namespace quorvel::comparison::text
