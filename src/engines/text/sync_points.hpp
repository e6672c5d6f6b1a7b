#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/line_alignment.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// A comparison takes at most this many sync points.
inline constexpr std::size_t SYNC_POINT_LIMIT = 1000;

// The lines of one text, for checking that sync points lie within it.
struct TextLineCount {
  // Lines as split_lines gives them.
  std::size_t lines = 0;
  // False when the last line has no line break.
  bool ends_with_line_break = true;

  // A text that ends with a line break, and an empty text, have one more, empty, line.
  std::size_t last_line_number() const noexcept {
    return lines == 0 || ends_with_line_break ? lines + 1 : lines;
  }
};

struct SyncLineCounts {
  TextLineCount left;
  TextLineCount right;
};

// The sentence of the first problem of a list of sync points, or none when they are usable:
// too many of them, a line 0, a line past its text (when the line counts are known), a line
// aligned twice or two alignments that cross.
std::optional<std::string> check_sync_points(std::span<const domain::SyncPoint> points,
                                             std::optional<SyncLineCounts> counts = std::nullopt);

// Sorted by left line, then right line; equal points keep their order.
std::vector<domain::SyncPoint> sorted_sync_points(std::span<const domain::SyncPoint> points);

// One anchor per sync point, in sorted order: where the first compared line at or after each
// aligned line stands on each side (`kept` holds each side's 0-based line numbers of its
// compared positions, ascending), and whether both aligned lines are compared ones.
std::vector<Anchor> anchors(std::span<const domain::SyncPoint> points, std::span<const std::size_t> left_kept,
                            std::span<const std::size_t> right_kept);

// Whether the left item at one position and the right item at another are equal.
using SamePositions = std::function<bool(std::size_t, std::size_t)>;

// Rewrites each replacement whose two sides agree at some offsets into alternating replacements
// and equal runs.
EditScript positional_pass(const EditScript& script, const SamePositions& same);

// Diffs two key lists honouring the sync points when they are usable (else ignoring them),
// then rewrites each replacement whose keys agree at some offsets into alternating
// replacements and equal runs. All stretches share one step budget.
EditScript diff_aligned_keys(std::span<const std::string> left_keys, std::span<const std::size_t> left_lines,
                             std::span<const std::string> right_keys, std::span<const std::size_t> right_lines,
                             std::span<const domain::SyncPoint> points, std::uint64_t budget = LINE_STEP_BUDGET);

}  // namespace quorvel::comparison::text
