#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/patience_diff.hpp"

namespace quorvel::comparison::text {

// The steps every line search may take: one budget for the lines of a comparison (shared by
// the stretches between sync points), a fresh one for each gap of the unique-line fallback.
inline constexpr std::uint64_t LINE_STEP_BUDGET = 50'000'000;

// Set on this thread when an alignment ran out of steps and lined some lines up by position.
// The comparison clears it before it aligns and reads it afterwards.
extern thread_local bool ALIGNMENT_CUT_SHORT;

// The edit script of two identity sequences: one line search under the caller's budget (read
// and updated); when that runs out, a retry around the identities that occur once on each side,
// each gap with a fresh budget, provided they are at least a quarter of the shorter sequence.
// Otherwise the first answer stands, and ALIGNMENT_CUT_SHORT is set. The sequences hold fewer
// than 2^32 items (lines of texts).
EditScript diff_line_ids(std::span<const LineId> left, std::span<const LineId> right, std::uint64_t& budget,
                         const CancelCheck& cancel);

// Aligns the stretch [left_start, left_end) x [right_start, right_end) of the two whole
// sequences with diff_line_ids and appends its operations, in whole-sequence positions.
// Returns the budget left.
std::uint64_t diff_segment(std::span<const LineId> left, std::span<const LineId> right, std::size_t left_start,
                           std::size_t left_end, std::size_t right_start, std::size_t right_end,
                           std::uint64_t budget, const CancelCheck& cancel, EditScript& script);

// A sync point in compared positions: where it splits the two sequences, and whether it names
// a compared line on both sides (then those two are paired).
struct Anchor {
  std::size_t left = 0;
  std::size_t right = 0;
  bool both = false;

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Aligns two identity sequences: as one whole without anchors, else stretch by stretch between
// the anchors from one shared budget, asking the cancel check before each stretch (none when it
// answers stop). An anchored pair is equal, or a one-to-one replacement when its lines differ.
std::optional<EditScript> align_ids(std::span<const LineId> left, std::span<const LineId> right,
                                    std::span<const Anchor> anchors, const CancelCheck& cancel,
                                    std::uint64_t budget = LINE_STEP_BUDGET);

// The same on two lists of compared values, interned into one table, left side first.
std::optional<EditScript> align_values(std::span<const std::string_view> left, std::span<const std::string_view> right,
                                       std::span<const Anchor> anchors, const CancelCheck& cancel);

}  // namespace quorvel::comparison::text
