/*
 * Checks pairs of lines that must be aligned, turns them into anchors for the aligner, and refines
 * the script that comes back. diff_aligned_keys ties it together: both key lists are interned in
 * one table, the points become anchors only if check_sync_points finds no problem, and
 * positional_pass rewrites the aligned script. Points count lines from 1, while kept lists and
 * scripts count from 0, and key_position is where one becomes the other. Nothing here keeps state
 * between calls.
 */
#include "engines/text/sync_points.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engines/text/intern.hpp"

namespace quorvel::comparison::text {

namespace {

// The tests compare these sentences word for word, so a change of wording has to be made there
// too.
constexpr auto TOO_MANY_SYNC_POINTS = "A comparison takes at most {} aligned lines; {} were given";
constexpr auto SYNC_POINT_PREFIX = "Left line {} and right line {} cannot be aligned";
// The first placeholder here and in the next two takes the finished SYNC_POINT_PREFIX sentence.
constexpr auto SYNC_POINT_LINE_ZERO = "{}: lines are numbered from 1";
constexpr auto SYNC_POINT_PAST_LEFT = "{}: the left text has {}";
constexpr auto SYNC_POINT_PAST_RIGHT = "{}: the right text has {}";
constexpr auto LEFT_LINE_TWICE = "Left line {} is aligned with both right line {} and right line {}; a line can be aligned only once";
constexpr auto RIGHT_LINE_TWICE = "Right line {} is aligned with both left line {} and left line {}; a line can be aligned only once";
constexpr auto SYNC_POINTS_CROSS =
    "Left line {} and right line {} cannot be aligned: they would cross the alignment of left line {} with right line "
    "{}. Aligned lines keep the same order on both sides";

std::string line_count_words(std::size_t lines) {
  return lines == 1 ? std::string("1 line") : fmt::format("{} lines", lines);
}

// The position of the first kept line at or after `line` (counted from 1), and whether it is
// that very line.
std::pair<std::size_t, bool> key_position(std::span<const std::size_t> kept, std::uint64_t line) {
  const std::uint64_t wanted = line == 0 ? 0 : line - 1;
  const auto at = std::lower_bound(kept.begin(), kept.end(), wanted);
  return {static_cast<std::size_t>(at - kept.begin()), line != 0 && at != kept.end() && *at == wanted};
}

}  // namespace

// Offsets are compared one to one inside each replacement, without shifting either side. Other
// operations are copied as they are, and equal runs found here are not merged with equal
// operations next to them.
EditScript positional_pass(const EditScript& script, const SamePositions& same) {
  EditScript out;
  for (const EditOperation& operation : script) {
    if (operation.kind != EditKind::Replace) {
      out.push_back(operation);
      continue;
    }
    const std::size_t a = operation.left_start;
    const std::size_t b = operation.right_start;
    const std::size_t shorter = std::min(operation.left_length, operation.right_length);
    // Offsets before unequal_from are already written out; those from it up to i are known to
    // differ and still wait.
    std::size_t unequal_from = 0;
    std::size_t i = 0;
    while (i < shorter) {
      if (!same(a + i, b + i)) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < shorter && same(a + end, b + end)) ++end;
      // An equal run that begins right at unequal_from has nothing waiting, and the test avoids an
      // empty replacement.
      if (i > unequal_from)
        out.push_back(
            EditOperation::replacement(a + unequal_from, i - unequal_from, b + unequal_from, i - unequal_from));
      out.push_back(EditOperation::equal(a + i, b + i, end - i));
      unequal_from = end;
      i = end;
    }
    // What remains may be uneven. Lengths 4 and 6 with offsets 1 and 2 equal leave 1 and 3, a
    // replacement; lengths 4 and 3 leave 1 and 0, a deletion. If both are 0, nothing is added.
    const std::size_t left_rest = operation.left_length - unequal_from;
    const std::size_t right_rest = operation.right_length - unequal_from;
    if (left_rest > 0 && right_rest > 0) {
      out.push_back(EditOperation::replacement(a + unequal_from, left_rest, b + unequal_from, right_rest));
    } else if (left_rest > 0) {
      out.push_back(EditOperation::deletion(a + unequal_from, left_rest, b + unequal_from));
    } else if (right_rest > 0) {
      out.push_back(EditOperation::insertion(a + unequal_from, b + unequal_from, right_rest));
    }
  }
  return out;
}

std::optional<std::string> check_sync_points(std::span<const domain::SyncPoint> points,
                                             std::optional<SyncLineCounts> counts) {
  if (points.size() > SYNC_POINT_LIMIT) return fmt::format(TOO_MANY_SYNC_POINTS, SYNC_POINT_LIMIT, points.size());
  for (const domain::SyncPoint& point : points) {
    const std::string prefix = fmt::format(SYNC_POINT_PREFIX, point.left_line, point.right_line);
    // This has to be tested by itself, because 0 would pass both comparisons with the last line
    // number below.
    if (point.left_line == 0 || point.right_line == 0) return fmt::format(SYNC_POINT_LINE_ZERO, prefix);
    if (!counts) continue;
    if (point.left_line > counts->left.last_line_number()) {
      return fmt::format(SYNC_POINT_PAST_LEFT, prefix, line_count_words(counts->left.lines));
    }
    if (point.right_line > counts->right.last_line_number()) {
      return fmt::format(SYNC_POINT_PAST_RIGHT, prefix, line_count_words(counts->right.lines));
    }
  }
  // Once sorted, comparing neighbours is enough: if left and right both rise at every step, no two
  // points can repeat a line or cross.
  const std::vector<domain::SyncPoint> sorted = sorted_sync_points(points);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const domain::SyncPoint& prev = sorted[i - 1];
    const domain::SyncPoint& cur = sorted[i];
    if (prev.left_line == cur.left_line) {
      return fmt::format(LEFT_LINE_TWICE, prev.left_line, prev.right_line, cur.right_line);
    }
    // A repeated right line with another point in between is reported as a crossing: (1, 5), (2,
    // 7), (3, 5) stops at 7 followed by 5.
    if (prev.right_line == cur.right_line) {
      return fmt::format(RIGHT_LINE_TWICE, prev.right_line, prev.left_line, cur.left_line);
    }
    if (prev.right_line > cur.right_line) {
      return fmt::format(SYNC_POINTS_CROSS, cur.left_line, cur.right_line, prev.left_line, prev.right_line);
    }
  }
  return std::nullopt;
}

std::vector<domain::SyncPoint> sorted_sync_points(std::span<const domain::SyncPoint> points) {
  std::vector<domain::SyncPoint> sorted(points.begin(), points.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const domain::SyncPoint& a, const domain::SyncPoint& b) {
    return a.left_line != b.left_line ? a.left_line < b.left_line : a.right_line < b.right_line;
  });
  return sorted;
}

std::vector<Anchor> anchors(std::span<const domain::SyncPoint> points, std::span<const std::size_t> left_kept,
                            std::span<const std::size_t> right_kept) {
  std::vector<Anchor> out;
  out.reserve(points.size());
  for (const domain::SyncPoint& point : sorted_sync_points(points)) {
    const auto [left, left_found] = key_position(left_kept, point.left_line);
    const auto [right, right_found] = key_position(right_kept, point.right_line);
    out.push_back({left, right, left_found && right_found});
  }
  return out;
}

EditScript diff_aligned_keys(std::span<const std::string> left_keys, std::span<const std::size_t> left_lines,
                             std::span<const std::string> right_keys, std::span<const std::size_t> right_lines,
                             std::span<const domain::SyncPoint> points, std::uint64_t budget) {
  // Room for the case where no key repeats on or across the sides.
  TextInternTable table(left_keys.size() + right_keys.size());
  const std::vector<LineId> left = intern(left_keys, table);
  const std::vector<LineId> right = intern(right_keys, table);
  std::vector<Anchor> found;
  // A returned sentence means a problem, so the negation means usable. No line counts are passed,
  // so a line past the end is not refused here; anchors places it at the key count, marked as no
  // pair.
  if (!points.empty() && !check_sync_points(points)) found = anchors(points, left_lines, right_lines);
  // The pass runs on the joined script, whose positions index the full lists, so the lambda
  // compares ids without any offset.
  return positional_pass(*align_ids(left, right, found, never_cancel(), budget),
                         [&](std::size_t l, std::size_t r) { return left[l] == right[r]; });
}

}  // namespace quorvel::comparison::text
