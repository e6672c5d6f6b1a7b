/*
 * Turns two texts into unified diff hunks. Both are cut into lines that keep their breaks,
 * bounded_diff yields an edit script over them, and one pass over the script gathers operations
 * into a pending hunk. HunkWriter prints that hunk when a long equal run or the end of the script
 * closes it. The lines are views into the caller's texts, so nothing is copied until the output is
 * written.
 */
#include "face/patch_writers/unified_hunks.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "engines/text/edit_operation.hpp"
#include "engines/text/huge_pages.hpp"
#include "engines/text/patience_diff.hpp"

namespace quorvel::patch::generate {

namespace {

using comparison::text::EditKind;
using comparison::text::EditOperation;

constexpr std::string_view NO_NEWLINE_MARKER = "\\ No newline at end of file\n";

// Lines that keep their line break; only a last line can lack one.
std::vector<std::string_view> lines_with_breaks(std::string_view text) {
  std::vector<std::string_view> lines;
  // One more than the line feeds leaves room for a last line without a break.
  comparison::text::reserve_on_huge_pages(lines, static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1);
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// "START,LENGTH", "START" for one line, "BEFORE,0" for none.
void append_range(std::string& out, std::size_t start, std::size_t length) {
  // `start` counts from 0, so for an empty range it already equals the number of the line before
  // it: an insertion at the top prints "0,0". Ranges with lines need 1 added.
  if (length == 0) fmt::format_to(std::back_inserter(out), "{},0", start);
  else if (length == 1) fmt::format_to(std::back_inserter(out), "{}", start + 1);
  else fmt::format_to(std::back_inserter(out), "{},{}", start + 1, length);
}

void append_lines(std::string& out, std::span<const std::string_view> lines, char prefix) {
  for (std::string_view line : lines) {
    out += prefix;
    out += line;
    // The added line feed belongs to the patch, and the marker after it tells a reader that the
    // file's line has none.
    if (!line.ends_with('\n')) {
      out += '\n';
      out += NO_NEWLINE_MARKER;
    }
  }
}

// Holds views and a reference, so the line vectors and the output string must outlive it.
struct HunkWriter {
  std::span<const std::string_view> left;
  std::span<const std::string_view> right;
  std::string& out;

  void write(std::span<const EditOperation> hunk) const {
    // Both starts come from the first operation, so the hunk must not be empty; `finish` ensures
    // this by writing only after a change was pushed.
    const EditOperation& first = hunk.front();
    std::size_t left_length = 0;
    std::size_t right_length = 0;
    for (const auto& op : hunk) {
      left_length += op.left_length;
      right_length += op.right_length;
    }
    out += "@@ -";
    append_range(out, first.left_start, left_length);
    out += " +";
    append_range(out, first.right_start, right_length);
    out += " @@\n";
    for (const auto& op : hunk) {
      const auto removed = left.subspan(op.left_start, op.left_length);
      const auto added = right.subspan(op.right_start, op.right_length);
      if (op.kind == EditKind::Equal) {
        append_lines(out, removed, ' ');
        continue;
      }
      append_lines(out, removed, '-');
      append_lines(out, added, '+');
    }
  }
};

// An equal run cut to its first `count` lines (or its last, with `from_end`).
EditOperation trimmed_equal(const EditOperation& op, std::size_t count, bool from_end) {
  // A run shorter than `count` is kept whole. Both starts move by the same skip because the lines
  // pair up: 5 lines from left line index 10, cut to the last 3, start at 12.
  const std::size_t kept = std::min(count, op.left_length);
  const std::size_t skip = from_end ? op.left_length - kept : 0;
  return EditOperation::equal(op.left_start + skip, op.right_start + skip, kept);
}

}  // namespace

std::string unified_hunks(std::string_view left, std::string_view right, std::size_t context) {
  const auto left_lines = lines_with_breaks(left);
  const auto right_lines = lines_with_breaks(right);
  // Adjacent equal runs joined, so that each stretch of context is cut once.
  comparison::text::EditScript script;
  for (const auto& op : comparison::text::bounded_diff(std::span<const std::string_view>(left_lines),
                                                       std::span<const std::string_view>(right_lines)))
    comparison::text::append_operation(script, op);
  std::string out;
  const HunkWriter writer{left_lines, right_lines, out};
  std::vector<EditOperation> hunk;
  bool changed = false;
  // With a context of 0 a hunk can end in an equal run of no lines, which is dropped here. Context
  // gathered without a change is thrown away, so equal texts give an empty result.
  const auto finish = [&] {
    while (!hunk.empty() && hunk.back().kind == EditKind::Equal && hunk.back().left_length == 0) hunk.pop_back();
    if (changed) writer.write(hunk);
    hunk.clear();
    changed = false;
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    const EditOperation& op = script[i];
    if (op.kind != EditKind::Equal) {
      hunk.push_back(op);
      changed = true;
      continue;
    }
    if (op.left_length == 0) continue;
    // No change is pending at an equal run that opens the script, so just its end can serve as
    // context.
    const bool leading = !changed;
    const bool trailing = i + 1 == script.size();
    if (leading) {
      hunk.push_back(trimmed_equal(op, context, true));
    } else if (trailing) {
      hunk.push_back(trimmed_equal(op, context, false));
    } else if (op.left_length > 2 * context) {
      // With a context of 3, a run of 6 lines stays whole because its two stretches of context
      // meet. A run of 7 leaves a line out, so the hunk is closed here.
      hunk.push_back(trimmed_equal(op, context, false));
      finish();
      // Must follow `finish`, which clears the hunk: the end of the same run opens the next one.
      hunk.push_back(trimmed_equal(op, context, true));
    } else {
      hunk.push_back(op);
    }
  }
  // Writes the last hunk, which no later equal run has closed.
  finish();
  return out;
}

}  // namespace quorvel::patch::generate
