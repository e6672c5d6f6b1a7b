/*
 * Renders two texts as a unified diff for a terminal. The entry point builds a keyed side for each
 * text, takes an edit script from the given alignment or lines the texts up itself, and cuts the
 * script into groups with context. Each group is flattened into rows, split into hunks where line
 * numbers jump, and appended to one output string. Script positions count only the lines that take
 * part; `kept` turns a position into an index of `lines`, and the two numberings must not be
 * mixed. Colouring is worked out before the first row and looked up by line number.
 */
#include "face/cli/terminal/text_diff.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "face/cli/terminal/internal/diff_colouring.hpp"
#include "face/cli/terminal/internal/diff_hunks.hpp"
#include "face/cli/terminal/sanitize.hpp"
#include "engines/text/keyed_side.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::cli::terminal {

namespace {

using comparison::text::EditKind;
using comparison::text::EditOperation;
using comparison::text::EditScript;
using domain::LineEnding;
// One side of the diff: the lines, the values that take part and their keys.
using TerminalSide = comparison::text::KeyedSide;

constexpr std::string_view HEADER_COLOUR = "\x1b[1;36m";
constexpr std::string_view HUNK_HEADER_COLOUR = "\x1b[38;2;120;155;255m";
// The equal, delete and insert colours stay in force for the gutter and the change sign.
// Highlighted spans set their own foreground later, so the background of a removed or added row
// still runs beneath the code.
constexpr std::string_view EQUAL_ROW_COLOUR = "\x1b[2m\x1b[38;2;145;155;170m";
constexpr std::string_view DELETE_ROW_COLOUR = "\x1b[48;2;70;28;36m\x1b[38;2;255;145;155m";
constexpr std::string_view INSERT_ROW_COLOUR = "\x1b[48;2;24;66;44m\x1b[38;2;125;235;165m";
constexpr std::string_view NO_NEWLINE_COLOUR = "\x1b[2m\x1b[38;2;145;155;170m";
constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view NO_NEWLINE_MARKER = "\\ No newline at end of file";

enum class RowKind : std::uint8_t { Equal, Delete, Insert };

// The text after a colour sequence and before a reset with colour on; alone with colour off.
void append_in_colour(std::string& out, std::string_view sequence, std::string_view text, bool colour) {
  if (colour) out += sequence;
  out += text;
  if (colour) out += RESET;
}

// One line of a hunk, by key positions.
struct RowItem {
  RowKind kind = RowKind::Equal;
  // Positions among the kept lines, not line numbers. A removed row has no right position and an
  // added row no left one; an equal row has both.
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;
  // Borrowed from the group the row was made from, so the group must outlive its rows.
  const EditOperation* operation = nullptr;
};

// An equal operation gives one row for each pair of lines. Any other kind lists its left lines
// before its right ones, so replacing two lines by one gives two Delete rows and then one Insert
// row.
std::vector<RowItem> row_items(const EditScript& group) {
  std::vector<RowItem> items;
  for (const EditOperation& operation : group) {
    if (operation.kind == EditKind::Equal) {
      for (std::size_t i = 0; i < operation.left_length; ++i)
        items.push_back({RowKind::Equal, operation.left_start + i, operation.right_start + i, &operation});
      continue;
    }
    for (std::size_t i = 0; i < operation.left_length; ++i)
      items.push_back({RowKind::Delete, operation.left_start + i, std::nullopt, &operation});
    for (std::size_t i = 0; i < operation.right_length; ++i)
      items.push_back({RowKind::Insert, std::nullopt, operation.right_start + i, &operation});
  }
  return items;
}

// Rows whose line numbers run on without a gap, on both sides.
std::vector<std::span<const RowItem>> hunks_of(std::span<const RowItem> items, const TerminalSide& left,
                                               const TerminalSide& right) {
  std::vector<std::span<const RowItem>> hunks;
  std::size_t start = 0;
  std::optional<std::size_t> last_left;
  std::optional<std::size_t> last_right;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::optional<std::size_t> left_line =
        items[i].left ? std::optional<std::size_t>(left.kept[*items[i].left]) : std::nullopt;
    const std::optional<std::size_t> right_line =
        items[i].right ? std::optional<std::size_t>(right.kept[*items[i].right]) : std::nullopt;
    // Kept positions always run on, but the lines behind them may not: with a blank second line
    // left out, `kept` is 0, 2, 3, and the step from 0 to 2 is a gap. A row without a line on one
    // side cannot make a gap there.
    const bool gap = (left_line && last_left && *left_line != *last_left + 1) ||
                     (right_line && last_right && *right_line != *last_right + 1);
    if (i > start && gap) {
      hunks.push_back(items.subspan(start, i - start));
      start = i;
      // Both sides start afresh with the new hunk. Otherwise a changed line after a skipped one
      // would be split twice: its Delete row jumps on the left, and its Insert row would then jump
      // on the right against a line of the previous hunk.
      last_left.reset();
      last_right.reset();
    }
    // A row without this side leaves the value alone, so the next line there is measured against
    // the last one shown, across a run of removed or added rows.
    if (left_line) last_left = left_line;
    if (right_line) last_right = right_line;
  }
  if (start < items.size()) hunks.push_back(items.subspan(start));
  return hunks;
}

// Zero-based and half open. When both numbers are equal the side has no lines, and the number,
// read as counting from one, is the line before the place.
struct SideRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

// One side's range of a hunk; an empty range names the line after which the other side's
// lines stand.
SideRange hunk_range(std::span<const RowItem> group_items, std::size_t hunk_start, std::size_t hunk_size,
                     const TerminalSide& side, bool is_left) {
  const auto line_of = [&](const RowItem& item) -> std::optional<std::size_t> {
    const std::optional<std::size_t>& position = is_left ? item.left : item.right;
    if (!position) return std::nullopt;
    return side.kept[*position];
  };
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = hunk_start; i < hunk_start + hunk_size; ++i) {
    if (const auto line = line_of(group_items[i])) {
      if (!first) first = *line;
      last = *line;
    }
  }
  if (first) return {*first, last + 1};
  // The hunk has no line on this side, so the nearest earlier row of the group that has one fixes
  // the place. Decrementing inside the condition starts the search just before the hunk and ends
  // it at row 0 without wrapping the unsigned index.
  for (std::size_t i = hunk_start; i-- > 0;) {
    if (const auto line = line_of(group_items[i])) return {*line + 1, *line + 1};
  }
  // No earlier row helps either, as when context is 0. The operation's start may then lie one past
  // the last kept line: appending to three lines gives position 3, which has no `kept` entry, so
  // the line count 3 is used and prints as "3,0".
  const EditOperation& operation = *group_items[hunk_start].operation;
  const std::size_t position = is_left ? operation.left_start : operation.right_start;
  const std::size_t p = position < side.kept.size() ? side.kept[position] : side.lines.size();
  return {p, p};
}

std::string range_text(SideRange range) {
  // {4, 9} prints as "5,5". An empty {3, 3} prints as "3,0", without adding one, because it
  // already names the line before.
  const std::size_t count = range.end - range.first;
  return fmt::format("{},{}", count > 0 ? range.first + 1 : range.first, count);
}

// Lines whose compared values agree but whose endings differ say which ending they have.
std::optional<std::string_view> line_ending_note(const RowItem& item, const TerminalSide& left,
                                                 const TerminalSide& right) {
  const EditOperation& operation = *item.operation;
  if (operation.kind != EditKind::Replace || item.kind == RowKind::Equal) return std::nullopt;
  const bool deleted = item.kind == RowKind::Delete;
  // Lines of a replacement are paired by their distance from its start: with left_start 4 and
  // right_start 6, the removed position 5 is compared with the right position 7.
  const std::size_t own = deleted ? *item.left : *item.right;
  const std::size_t other = deleted ? operation.right_start + (own - operation.left_start)
                                    : operation.left_start + (own - operation.right_start);
  const TerminalSide& own_side = deleted ? left : right;
  const TerminalSide& other_side = deleted ? right : left;
  // The two halves of a replacement can differ in length, so the partner's position may lie beyond
  // the other side's kept lines and must be checked before it is used as an index.
  if (own >= own_side.kept.size() || other >= other_side.kept.size()) return std::nullopt;
  if (own_side.values[own] != other_side.values[other]) return std::nullopt;
  const LineEnding own_ending = own_side.lines[own_side.kept[own]].ending;
  if (own_ending == other_side.lines[other_side.kept[other]].ending) return std::nullopt;
  return domain::display_name(own_ending);
}

// Holds references only, to locals and arguments of the render call, and must not outlive it.
struct DiffContext {
  const TerminalSide& left;
  const TerminalSide& right;
  const DiffColouring& colouring;
  const TerminalDiffOptions& options;
};

void append_row(std::string& out, const RowItem& item, const DiffContext& diff) {
  const bool inserted = item.kind == RowKind::Insert;
  // An equal row takes its text from the left, which matters when the rules let two different
  // lines count as equal.
  const TerminalSide& side = inserted ? diff.right : diff.left;
  const std::size_t line_number = side.kept[inserted ? *item.right : *item.left];
  const comparison::text::SourceLine& line = side.lines[line_number];
  const ColouredLines& coloured = inserted ? diff.colouring.right : diff.colouring.left;

  std::string text;
  // The colouring is keyed by line number, not by kept position. A line it has no entry for is
  // shown from its source text, passed through sanitize_terminal first.
  if (const auto found = coloured.find(line_number); found != coloured.end()) {
    text = found->second;
  } else {
    text = sanitize_terminal(line.text);
  }
  if (!diff.options.line_endings_normalized) {
    if (const auto note = line_ending_note(item, diff.left, diff.right)) text += fmt::format(" ({})", *note);
  }
  // Five is the least width, not a limit: a six-digit number pushes the rest of its own row to the
  // right. A missing number is filled with five spaces to keep the columns in place.
  const auto number = [](const std::optional<std::size_t>& position, const TerminalSide& s) {
    return position ? fmt::format("{:>5}", s.kept[*position] + 1) : std::string(5, ' ');
  };
  const char change = item.kind == RowKind::Equal ? ' ' : item.kind == RowKind::Delete ? '-' : '+';
  const std::string row =
      fmt::format("{} {} {} {}", number(item.left, diff.left), number(item.right, diff.right), change, text);
  const std::string_view row_colour = item.kind == RowKind::Equal    ? EQUAL_ROW_COLOUR
                                      : item.kind == RowKind::Delete ? DELETE_ROW_COLOUR
                                                                     : INSERT_ROW_COLOUR;
  append_in_colour(out, row_colour, row, diff.options.colour);
  // The break comes after the reset, so the row's background ends with its own line.
  out += '\n';
  // An equal row is judged by its left line here, since `side` is the left one.
  if (line_number + 1 == side.lines.size() && line.ending == LineEnding::None) {
    append_in_colour(out, NO_NEWLINE_COLOUR, NO_NEWLINE_MARKER, diff.options.colour);
    out += '\n';
  }
}

void append_group(std::string& out, const EditScript& group, const DiffContext& diff) {
  const std::vector<RowItem> items = row_items(group);
  std::size_t hunk_start = 0;
  for (const std::span<const RowItem> hunk : hunks_of(items, diff.left, diff.right)) {
    const SideRange left = hunk_range(items, hunk_start, hunk.size(), diff.left, true);
    const SideRange right = hunk_range(items, hunk_start, hunk.size(), diff.right, false);
    // The reset follows the line break, as with the diff's header.
    append_in_colour(out, HUNK_HEADER_COLOUR, fmt::format("@@ -{} +{} @@\n", range_text(left), range_text(right)),
                     diff.options.colour);
    for (const RowItem& item : hunk) append_row(out, item, diff);
    // The hunks cover the rows in order with nothing left out, so adding up their sizes gives the
    // index in `items` that hunk_range needs to look back before the hunk.
    hunk_start += hunk.size();
  }
}

// Every line number that some row of some group shows, ascending.
std::vector<std::size_t> shown_lines(const std::vector<EditScript>& groups, const TerminalSide& side, bool is_left) {
  std::vector<std::size_t> shown;
  for (const EditScript& group : groups) {
    for (const EditOperation& operation : group) {
      const std::size_t start = is_left ? operation.left_start : operation.right_start;
      const std::size_t length = is_left ? operation.left_length : operation.right_length;
      for (std::size_t position = start; position < start + length; ++position) shown.push_back(side.kept[position]);
    }
  }
  // Sorting comes first because unique drops only neighbouring duplicates.
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  return shown;
}

// The runs of lines the script keeps as equal, by line number on each side.
std::vector<SameLines> same_lines(const EditScript& script, const TerminalSide& left, const TerminalSide& right) {
  std::vector<SameLines> runs;
  for (const EditOperation& operation : script) {
    if (operation.kind != comparison::text::EditKind::Equal) continue;
    for (std::size_t k = 0; k < operation.left_length; ++k) {
      std::size_t l = left.kept[operation.left_start + k];
      std::size_t r = right.kept[operation.right_start + k];
      // A run grows only while both sides move on by one line. If the kept lines are 0, 1, 3 on
      // the left and 0, 1, 2 on the right, three equal positions give the runs {0, 0, 2} and {3,
      // 2, 1}.
      if (!runs.empty() && runs.back().left + runs.back().length == l && runs.back().right + runs.back().length == r)
        ++runs.back().length;
      else
        runs.push_back({l, r, 1});
    }
  }
  return runs;
}

// Includes the lines that take no part in the comparison, so an index into the result is a line
// number.
std::vector<std::string_view> line_texts(const TerminalSide& side) {
  std::vector<std::string_view> texts;
  texts.reserve(side.lines.size());
  for (const comparison::text::SourceLine& line : side.lines) texts.push_back(line.text);
  return texts;
}

// Whether a last line without an ending differs from one with an ending: only when nothing
// that blurs lines is ignored and each side's last line takes part.
bool strict_final_line(const TerminalSide& left, const TerminalSide& right,
                       const comparison::text_rules::TextRules* rules) {
  // Absent rules ignore nothing, so only the last lines themselves then decide.
  if (rules != nullptr) {
    const domain::TextCompareOptions& options = rules->options();
    if (options.ignore_whitespace || options.ignore_all_whitespace || options.ignore_blank_lines) return false;
  }
  return left.last_line_kept() && right.last_line_kept();
}

}  // namespace

std::string render_terminal_diff(std::string_view left_text, std::string_view right_text,
                                 const TerminalDiffOptions& options) {
  return render_terminal_diff(left_text, right_text, options, Walk::shown);
}

std::string render_terminal_diff(std::string_view left_text, std::string_view right_text,
                                 const TerminalDiffOptions& options, Walk walk) {
  const comparison::text_rules::TextRules* rules = options.rules;
  TerminalSide left(left_text, rules);
  TerminalSide right(right_text, rules);
  std::optional<EditScript> kept;
  // The given alignment may not serve, in which case `kept` stays empty and the texts are lined up
  // below.
  if (options.alignment != nullptr)
    kept = comparison::text::keyed_script_from(*options.alignment, left, right, rules, options.line_endings_normalized);
  if (!kept) {
    const bool strict = strict_final_line(left, right, rules);
    // Keys must exist before the script is built from them, and both sides get the same two
    // settings so that their keys can be compared.
    left.make_keys(options.line_endings_normalized, strict);
    right.make_keys(options.line_endings_normalized, strict);
    kept = comparison::text::keyed_script(left, right, rules);
  }
  const EditScript& script = *kept;

  const std::vector<EditScript> groups = hunk_groups(script, options.context);
  const std::vector<std::string_view> left_lines = line_texts(left);
  const std::vector<std::string_view> right_lines = line_texts(right);
  const std::vector<SameLines> same = options.colour ? same_lines(script, left, right) : std::vector<SameLines>{};
  // Called with colour off as well, because the header takes the grammar's name from its result.
  const DiffColouring colouring = colour_sides(left_lines, right_lines, options, shown_lines(groups, left, true),
                                               shown_lines(groups, right, false), walk, same);

  const std::string header =
      fmt::format("Quorvel · {}\n--- {}\n+++ {}\n", options.title ? *options.title : colouring.grammar_name,
                  sanitize_terminal(options.left_name), sanitize_terminal(options.right_name));
  std::string out;
  append_in_colour(out, HEADER_COLOUR, header, options.colour);
  const DiffContext diff{left, right, colouring, options};
  // Without groups nothing follows the header, which is the whole output for equal texts.
  for (const EditScript& group : groups) append_group(out, group, diff);
  return out;
}

}  // namespace quorvel::cli::terminal
