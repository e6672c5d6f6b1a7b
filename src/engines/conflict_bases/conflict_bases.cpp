/*
 * Recovers the base lines that each conflict block of a marked text replaced. The marked text is
 * cut at the blocks, and each side is put together again from the pieces and its own sections. A
 * block's start and end are then carried from the rebuilt side to the side's file and from there
 * to the base, which gives windows of possible base places. The windows of both sides are
 * intersected; a place that a diff cannot carry, or an empty intersection, leaves that region
 * without a base.
 */
#include "engines/conflict_bases/conflict_bases.hpp"

#include <algorithm>

#include "core/sequence_diff/patience_diff.hpp"
#include "engines/merge/lines.hpp"

namespace quorvel::comparison::conflict_bases {

namespace {

namespace sd = sequence_diff;

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";

std::string_view without_mark(std::string_view text) noexcept {
  return text.starts_with(UTF8_MARK) ? text.substr(UTF8_MARK.size()) : text;
}

// The marked text between blocks, one more stretch than there are regions; none when a block is
// missing or does not start at the start of a line.
std::optional<std::vector<std::string_view>> segments_of(std::string_view marked,
                                                        std::span<const domain::MergeConflictRegion> regions) {
  // Each search begins where the block before it ended, so the regions must come in the order of
  // their blocks. The returned views point into `marked`.
  std::vector<std::string_view> segments;
  std::size_t pos = 0;
  for (const domain::MergeConflictRegion& region : regions) {
    const std::size_t at = marked.find(region.marker, pos);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view segment = marked.substr(pos, at - pos);
    // An empty segment is a block at the very start or right after another block; a lone mark
    // counts as the start of a line too.
    if (!segment.empty() && segment != UTF8_MARK && segment.back() != '\n' && segment.back() != '\r')
      return std::nullopt;
    segments.push_back(segment);
    pos = at + region.marker.size();
  }
  // Added even when there are no regions, so front() here and back() in rebuilt_side have an
  // element to read.
  segments.push_back(marked.substr(pos));
  segments.front() = without_mark(segments.front());
  return segments;
}

// One side put together again from the segments and the regions' sections of that side, with the
// range of lines each region's section takes.
struct Rebuilt {
  std::vector<std::string_view> lines;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// A section's range is the line count before and after it is added: a two-line section after a
// one-line segment takes [1, 3), an empty one [1, 1). The views point into the marked text and the
// regions, which must outlive the result.
Rebuilt rebuilt_side(std::span<const std::string_view> segments, std::span<const domain::MergeConflictRegion> regions,
                     bool ours) {
  Rebuilt rebuilt;
  const auto add = [&](std::string_view text) {
    for (const std::string_view line : merge::lines(text)) rebuilt.lines.push_back(line);
  };
  for (std::size_t k = 0; k < regions.size(); ++k) {
    add(segments[k]);
    const std::size_t start = rebuilt.lines.size();
    add(ours ? std::string_view(regions[k].ours) : std::string_view(regions[k].theirs));
    rebuilt.ranges.emplace_back(start, rebuilt.lines.size());
  }
  add(segments.back());
  return rebuilt;
}

// A side's start and end windows of each region in the base, or none.
using BaseWindows = std::optional<std::pair<Window, Window>>;

std::vector<BaseWindows> side_windows(std::span<const std::string_view> segments,
                                      std::span<const domain::MergeConflictRegion> regions,
                                      std::span<const std::string_view> base_lines, std::string_view side_text,
                                      bool ours) {
  const Rebuilt rebuilt = rebuilt_side(segments, regions, ours);
  const std::vector<std::string_view> file_lines = merge::lines(side_text);
  // boundary() goes from a place in the new list to places in the old one, so the file is the old
  // list here and the base is the old list in the next diff.
  const sd::EditScript file_to_rebuilt = sd::bounded_diff(std::span<const std::string_view>(file_lines),
                                                          std::span<const std::string_view>(rebuilt.lines));
  const sd::EditScript base_to_file =
      sd::bounded_diff(base_lines, std::span<const std::string_view>(file_lines));
  std::vector<BaseWindows> windows;
  for (const auto& [start, end] : rebuilt.ranges) {
    const auto found = find_in_file(file_to_rebuilt, file_lines, rebuilt.lines, start, end);
    if (!found) {
      // An empty entry keeps the windows in step with the regions, as conflict_bases reads them by
      // region index.
      windows.emplace_back();
      continue;
    }
    // Carries both ends of a file window to the base and keeps the outermost places: if the ends
    // of [1, 2] map to [1, 1] and [2, 4], the result is [1, 4].
    const auto in_base = [&](Window w) -> std::optional<Window> {
      const auto low = boundary(base_to_file, w.low);
      const auto high = boundary(base_to_file, w.high);
      if (!low || !high) return std::nullopt;
      return Window{low->low, high->high};
    };
    const auto start_window = in_base(found->first);
    const auto end_window = in_base(found->second);
    if (!start_window || !end_window) {
      windows.emplace_back();
    } else {
      windows.emplace_back(std::pair{*start_window, *end_window});
    }
  }
  return windows;
}

}  // namespace

std::optional<Window> boundary(const sd::EditScript& diff, std::size_t position) {
  if (diff.empty()) return position == 0 ? std::optional<Window>(Window{0, 0}) : std::nullopt;
  // Operations are in order of their new ranges; the first that can hold the place ends at or
  // after it.
  auto it = std::partition_point(diff.begin(), diff.end(), [&](const sd::EditOperation& op) {
    return op.right_start + op.right_length < position;
  });
  std::optional<Window> window;
  const auto contribute = [&](std::size_t low, std::size_t high) {
    window = window ? Window{std::min(window->low, low), std::max(window->high, high)} : Window{low, high};
  };
  // A place between lines can be the end of one operation and the start of the next, and a
  // deletion takes no new lines at all, so several operations may touch it. Each one that does
  // widens the window.
  for (; it != diff.end() && it->right_start <= position; ++it) {
    const sd::EditOperation& op = *it;
    const std::size_t new_end = op.right_start + op.right_length;
    if (position > new_end) continue;
    const std::size_t old_end = op.left_start + op.left_length;
    const bool same_lengths = op.left_length == op.right_length;
    // Lines correspond one to one here, so places inside the run map as well: with old start 4 and
    // new start 6, new place 8 is old place 6.
    if (op.kind == sd::EditKind::Equal || (op.kind == sd::EditKind::Replace && same_lengths)) {
      const std::size_t at = op.left_start + (position - op.right_start);
      contribute(at, at);
    } else if (op.kind == sd::EditKind::Delete) {
      // The place may lie before, after or between the deleted lines, so the whole old range is
      // possible.
      contribute(op.left_start, old_end);
    } else if (position == op.right_start) {
      contribute(op.left_start, op.left_start);
    } else if (position == new_end) {
      const std::size_t at = op.kind == sd::EditKind::Insert ? op.left_start : old_end;
      contribute(at, at);
    } else {
      return std::nullopt;
    }
  }
  return window;
}

std::optional<std::pair<Window, Window>> find_in_file(const sd::EditScript& diff,
                                                      std::span<const std::string_view> file_lines,
                                                      std::span<const std::string_view> rebuilt_lines,
                                                      std::size_t start, std::size_t end) {
  const auto window = boundary(diff, start);
  if (!window) return std::nullopt;
  // With no lines to look for, the place stays as wide as the diff leaves it; conflict_bases can
  // still narrow it with the other side's window.
  if (start == end) return std::pair{*window, *window};
  const std::size_t length = end - start;
  std::optional<std::size_t> fitting;
  for (std::size_t p = window->low; p <= window->high; ++p) {
    // Must come before std::equal, which reads `length` file lines from p without a bound of its
    // own.
    if (p + length > file_lines.size()) continue;
    if (!std::equal(rebuilt_lines.begin() + static_cast<std::ptrdiff_t>(start),
                    rebuilt_lines.begin() + static_cast<std::ptrdiff_t>(end),
                    file_lines.begin() + static_cast<std::ptrdiff_t>(p)))
      continue;
    // A second fit makes the place ambiguous, so neither is taken.
    if (fitting) return std::nullopt;
    fitting = p;
  }
  if (!fitting) return std::nullopt;
  return std::pair{Window{*fitting, *fitting}, Window{*fitting + length, *fitting + length}};
}

std::vector<std::optional<std::string>> conflict_bases(std::string_view marked,
                                                       std::span<const domain::MergeConflictRegion> regions,
                                                       std::string_view base, std::string_view ours,
                                                       std::string_view theirs) {
  // Starting with no base for any region means that each way out returns one entry per region.
  std::vector<std::optional<std::string>> bases(regions.size());
  const auto segments = segments_of(marked, regions);
  if (!segments) return bases;
  // The files lose a leading mark just as the first segment does; otherwise equal first lines
  // would differ by it.
  const std::vector<std::string_view> base_lines = merge::lines(without_mark(base));
  const std::vector<BaseWindows> from_ours = side_windows(*segments, regions, base_lines, without_mark(ours), true);
  const std::vector<BaseWindows> from_theirs = side_windows(*segments, regions, base_lines, without_mark(theirs), false);
  for (std::size_t k = 0; k < regions.size(); ++k) {
    if (!from_ours[k] || !from_theirs[k]) continue;
    // Only places that both sides allow remain: the later low and the earlier high.
    const Window start{std::max(from_ours[k]->first.low, from_theirs[k]->first.low),
                       std::min(from_ours[k]->first.high, from_theirs[k]->first.high)};
    const Window end{std::max(from_ours[k]->second.low, from_theirs[k]->second.low),
                     std::min(from_ours[k]->second.high, from_theirs[k]->second.high)};
    if (start.low > start.high || end.low > end.high) continue;
    std::string text;
    for (std::size_t i = start.high; i < std::max(start.high, end.low) && i < base_lines.size(); ++i) text += base_lines[i];
    bases[k] = std::move(text);
  }
  return bases;
}

}  // namespace quorvel::comparison::conflict_bases
