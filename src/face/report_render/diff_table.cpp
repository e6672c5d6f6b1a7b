/*
 * Renders the rows of a line diff as an HTML table, side by side or interleaved. DrawnRows and
 * LazyRows give the templates one interface over finished rows and over rows drawn on demand, so
 * both kinds take the same path: shown_items picks rows and gaps, table_of walks them, and the
 * cell helpers append markup to one string. Names and the subject are escaped here, while the HTML
 * of a row's cells is appended as it comes. A line number of 0 stands for a side that has no line.
 */
#include "face/report_render/diff_table.hpp"

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "face/report_render/html_escaping.hpp"

namespace quorvel::report {

namespace {

// The placeholder takes a count such as " (3 lines)", or nothing when the left side has no lines.
constexpr auto SAME_FILES = "<p class=\"same\">No differences: the files are the same{}.</p>";
// Takes the subject and then both names twice, first for the caption and again for the column
// headings. The six columns here must match the gap row's colspan.
constexpr auto SIDE_BY_SIDE_OPENING =
    "<table class=\"diff sbs\"><caption class=\"sr-only\">{} side by side: {} on the left, {} on the right</caption>"
    "<colgroup><col class=\"num\"><col class=\"mark\"><col class=\"text\"><col class=\"num\"><col class=\"mark\">"
    "<col class=\"text\"></colgroup><thead><tr><th scope=\"col\" class=\"num\"><span class=\"sr-only\">Original "
    "line</span><span aria-hidden=\"true\">#</span></th><th scope=\"col\" class=\"mark\"><span "
    "class=\"sr-only\">Change</span></th><th scope=\"col\">Original: {}</th><th scope=\"col\" class=\"num\"><span "
    "class=\"sr-only\">Updated line</span><span aria-hidden=\"true\">#</span></th><th scope=\"col\" "
    "class=\"mark\"><span class=\"sr-only\">Change</span></th><th scope=\"col\">Updated: {}</th></tr></thead><tbody>";
// Takes its arguments in the same order as the side-by-side opening, but has four columns, which
// the gap row's colspan of 4 relies on.
constexpr auto UNIFIED_OPENING =
    "<table class=\"diff unified\"><caption class=\"sr-only\">{}, interleaved: each change's lines from {} followed "
    "by its lines from {}</caption><colgroup><col class=\"num\"><col class=\"num\"><col class=\"mark\"><col "
    "class=\"text\"></colgroup><thead><tr><th scope=\"col\" class=\"num\"><span class=\"sr-only\">Original "
    "line</span><span aria-hidden=\"true\">−</span></th><th scope=\"col\" class=\"num\"><span "
    "class=\"sr-only\">Updated line</span><span aria-hidden=\"true\">+</span></th><th scope=\"col\" "
    "class=\"mark\"><span class=\"sr-only\">Change</span></th><th scope=\"col\">{} → {}</th></tr></thead><tbody>";
constexpr std::string_view TABLE_END = "</tbody></table>";
constexpr std::string_view UNCHANGED_MARK = "<td class=\"mark\"><span class=\"sr-only\">Unchanged</span></td>";
// For the empty half of a change, where the other side has a line and this one does not.
constexpr std::string_view NO_LINE_MARK = "<td class=\"mark\"><span class=\"sr-only\">No line</span></td>";

enum class Side : std::uint8_t { Left, Right };

// How a present cell of a row of that kind on that side is drawn.
struct CellLook {
  std::string_view cell_class;  // appended to "num" and "code"
  std::string_view mark;        // the whole mark cell
};

// The two halves of a Changed row share their colours and signs with Removed and Added rows; what
// differs is the text for screen readers. The visible signs are hidden from those readers, which
// would otherwise announce both.
CellLook look_of(RowKind kind, Side side) {
  static constexpr CellLook IGNORED{" ignored",
                                    "<td class=\"mark ignored\"><span aria-hidden=\"true\">·</span><span "
                                    "class=\"sr-only\">Ignored by the comparison</span></td>"};
  static constexpr CellLook CHANGED_FROM{" removed",
                                         "<td class=\"mark removed\"><span aria-hidden=\"true\">−</span><span "
                                         "class=\"sr-only\">Changed from</span></td>"};
  static constexpr CellLook CHANGED_TO{" added",
                                       "<td class=\"mark added\"><span aria-hidden=\"true\">+</span><span "
                                       "class=\"sr-only\">Changed to</span></td>"};
  static constexpr CellLook REMOVED{" removed",
                                    "<td class=\"mark removed\"><span aria-hidden=\"true\">−</span><span "
                                    "class=\"sr-only\">Removed</span></td>"};
  static constexpr CellLook ADDED{" added",
                                  "<td class=\"mark added\"><span aria-hidden=\"true\">+</span><span "
                                  "class=\"sr-only\">Added</span></td>"};
  switch (kind) {
    case RowKind::Unchanged: return {"", UNCHANGED_MARK};
    case RowKind::Ignored: return IGNORED;
    case RowKind::Changed: return side == Side::Left ? CHANGED_FROM : CHANGED_TO;
    case RowKind::Removed: return REMOVED;
    case RowKind::Added: return ADDED;
  }
  // Reached just for a value outside the enumeration, as the switch returns for each kind it
  // lists.
  return {"", UNCHANGED_MARK};
}

void append_number(std::string& out, std::size_t number) {
  // A 64-bit number has at most 20 digits, so the buffer cannot run short and the error code of
  // to_chars needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// Rows that are drawn already.
struct DrawnRows {
  // A view: the caller's rows must outlive this adapter.
  std::span<const Row> rows;
  std::size_t size() const { return rows.size(); }
  RowKind kind(std::size_t i) const { return rows[i].kind; }
  // A missing cell becomes 0, the sign the templates test for.
  std::size_t left_number(std::size_t i) const { return rows[i].left ? rows[i].left->number : 0; }
  std::size_t right_number(std::size_t i) const { return rows[i].right ? rows[i].right->number : 0; }
  const Row& drawn(std::size_t i) const { return rows[i]; }
  // The cells hold finished HTML, so there is no shared work that drawing both sides together
  // would save.
  bool paired(std::size_t) const { return false; }
  // The side asked for must be present, as the optional is read unchecked. The callers below ask
  // only after seeing a number other than 0.
  void append_side(std::string& out, std::size_t i, bool left) const {
    out += left ? rows[i].left->html : rows[i].right->html;
  }
  std::size_t text_size(std::size_t i) const {
    return (rows[i].left ? rows[i].left->html.size() : 0) + (rows[i].right ? rows[i].right->html.size() : 0);
  }
};

// Rows drawn when asked.
struct LazyRows {
  // A reference, so the drawing must outlive the adapter.
  const RowDrawing& rows;
  std::size_t size() const { return rows.size(); }
  RowKind kind(std::size_t i) const { return rows.kind(i); }
  std::size_t left_number(std::size_t i) const { return rows.left_number(i); }
  std::size_t right_number(std::size_t i) const { return rows.right_number(i); }
  // Returns a new row by value where DrawnRows returns a reference; table_of copies or moves it
  // into its own Row and works with both.
  Row drawn(std::size_t i) const { return rows.drawn(i); }
  bool paired(std::size_t i) const { return rows.paired(i); }
  void append_side(std::string& out, std::size_t i, bool left) const { rows.append_side(out, i, left); }
  std::size_t text_size(std::size_t i) const { return rows.text_size(i); }
};

// Without a context each row is an item of its own. With one, two passes mark the rows near a
// change, and the unmarked runs between them become gaps. For example, with 7 rows, a change at
// index 3 and a context of 1, the items are a gap of 2 from index 0, the rows 2, 3 and 4, and a
// gap of 2 from index 5.
template <typename Rows>
std::vector<ShownItem> shown_items(const Rows& rows, std::optional<std::uint64_t> context) {
  const std::size_t n = rows.size();
  std::vector<ShownItem> items;
  if (!context) {
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) items.push_back({false, i, 1});
    return items;
  }
  std::vector<char> shown(n, 0);
  constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  // Marks each change and the rows after it. The cost stays linear however large the context is,
  // since just the distance to the latest change is needed.
  for (std::size_t i = 0, last = NONE; i < n; ++i) {
    if (comparison::text::is_change(rows.kind(i))) last = i;
    // The distance is compared, not `last` plus the context, which could overflow for a huge
    // context.
    if (last != NONE && i - last <= *context) shown[i] = 1;
  }
  // Marks the rows before a change. The test runs before the decrement, so the index goes from n -
  // 1 down to 0 and an empty table is skipped.
  for (std::size_t i = n, next = NONE; i-- > 0;) {
    if (comparison::text::is_change(rows.kind(i))) next = i;
    if (next != NONE && next - i <= *context) shown[i] = 1;
  }
  for (std::size_t i = 0; i < n;) {
    if (shown[i]) {
      items.push_back({false, i, 1});
      ++i;
      continue;
    }
    // A whole run of unmarked rows becomes one hidden item that holds its first index and its
    // length.
    const std::size_t start = i;
    while (i < n && !shown[i]) ++i;
    items.push_back({true, start, i - start});
  }
  return items;
}

// A `first` of 0 means that no row of the run has a line on this side.
std::string lines_wording(std::size_t first, std::size_t last) {
  if (first == 0) return "no lines";
  if (first == last) return fmt::format("line {}", first);
  return fmt::format("lines {}–{}", first, last);
}

// Describes a hidden run by its counts and by the line range on both sides. Three unchanged rows
// and one ignored row give "3 unchanged and 1 ignored line not shown", where the noun follows the
// ignored count.
template <typename Rows>
std::string gap_of(const Rows& rows, std::size_t first, std::size_t count) {
  std::size_t ignored = 0;
  std::size_t left_first = 0;
  std::size_t left_last = 0;
  std::size_t right_first = 0;
  std::size_t right_last = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    if (rows.kind(i) == RowKind::Ignored) ++ignored;
    // Rows without a line on this side are passed over, so the range runs from the first real
    // number to the last.
    if (const std::size_t l = rows.left_number(i)) {
      if (left_first == 0) left_first = l;
      left_last = l;
    }
    if (const std::size_t r = rows.right_number(i)) {
      if (right_first == 0) right_first = r;
      right_last = r;
    }
  }
  // Whatever is not ignored counts as unchanged, so the run must hold no changes. shown_items
  // ensures this: a change is at distance 0 from itself and so is not hidden.
  const std::size_t unchanged = count - ignored;
  std::string counted;
  if (ignored > 0 && unchanged == 0)
    counted = fmt::format("{} ignored {} not shown", ignored, ignored == 1 ? "line" : "lines");
  else if (ignored > 0)
    counted = fmt::format("{} unchanged and {} ignored {} not shown", unchanged, ignored, ignored == 1 ? "line" : "lines");
  else
    counted = fmt::format("{} unchanged {} not shown", unchanged, unchanged == 1 ? "line" : "lines");
  return fmt::format("{} (original {}, updated {})", counted, lines_wording(left_first, left_last),
                     lines_wording(right_first, right_last));
}

// One side's three cells of a side-by-side row; `number` 0 for a side without a line, whose
// HTML `html(out)` appends.
template <typename Html>
void side_by_side_cells(std::string& out, RowKind kind, std::size_t number, Side side, Html&& html) {
  const bool change = comparison::text::is_change(kind);
  // A missing side is styled and announced as missing beside a change; in other rows its cells
  // stay plain. Returning here also keeps `html` from being called for a side that has no cell.
  if (number == 0) {
    const std::string_view cell_class = change ? " empty" : "";
    out += "<td class=\"num";
    out += cell_class;
    out += "\"></td>";
    out += change ? NO_LINE_MARK : UNCHANGED_MARK;
    out += "<td class=\"code";
    out += cell_class;
    out += "\"></td>";
    return;
  }
  const CellLook look = look_of(kind, side);
  out += "<td class=\"num";
  out += look.cell_class;
  out += "\">";
  append_number(out, number);
  out += "</td>";
  out += look.mark;
  out += "<td class=\"code";
  out += look.cell_class;
  out += "\">";
  // The callback writes straight into the output, which spares a temporary string per cell.
  html(out);
  out += "</td>";
}

// One line of the interleaved layout: the line's number in its side's column.
template <typename Html>
void line_row(std::string& out, RowKind kind, std::size_t number, Side side, Html&& html) {
  const CellLook look = look_of(kind, side);
  // Writes a cell for both number columns, but the number goes only into the one of the line's own
  // side. The empty cell keeps the columns aligned.
  const auto number_cell = [&](bool own) {
    out += "<td class=\"num";
    out += look.cell_class;
    out += "\">";
    if (own) append_number(out, number);
    out += "</td>";
  };
  out += "<tr>";
  number_cell(side == Side::Left);
  number_cell(side == Side::Right);
  out += look.mark;
  out += "<td class=\"code";
  out += look.cell_class;
  out += "\">";
  html(out);
  out += "</td></tr>";
}

// Room for the shown rows: their lines and about 450 bytes of markup each.
template <typename Rows>
std::size_t table_estimate(const Rows& rows, const std::vector<ShownItem>& items) {
  // Only a guess for reserving: too small a value costs a reallocation and nothing else. Ten shown
  // rows with 40 bytes of text each come to 4096 + 10 * 490 = 8996.
  std::size_t bytes = 4096;
  for (const ShownItem& item : items) bytes += item.hidden ? 200 : 450 + rows.text_size(item.first);
  return bytes;
}

// Appends to what `out` already holds. The choice of rows is the same for both layouts; they
// differ in how a change's lines are ordered.
template <typename Rows>
void table_of(std::string& out, const Rows& rows, const ReportStyle& style, std::string_view left_name,
              std::string_view right_name, std::string_view subject) {
  const std::vector<ShownItem> items = shown_items(rows, style.context);
  // With a limited context and no change, the table would be a single gap, so a sentence replaces
  // it. Without a context the full table is drawn even for equal files.
  if (style.context) {
    bool any_change = false;
    std::size_t left_lines = 0;
    // Stops at the first change, so the line count is complete only when there is none, which is
    // the one case that uses it.
    for (std::size_t i = 0; i < rows.size() && !any_change; ++i) {
      any_change = comparison::text::is_change(rows.kind(i));
      if (rows.left_number(i) != 0) ++left_lines;
    }
    if (!any_change) {
      out += fmt::format(SAME_FILES, left_lines == 0 ? std::string()
                                                     : fmt::format(" ({} {})", left_lines, left_lines == 1 ? "line" : "lines"));
      return;
    }
  }
  const std::string subject_html = escape(subject);
  const std::string left_html = escape(left_name);
  const std::string right_html = escape(right_name);
  // The present size is added because append_table may pass a string that already holds part of a
  // page.
  out.reserve(out.size() + table_estimate(rows, items));
  if (!style.unified) {
    out += fmt::format(SIDE_BY_SIDE_OPENING, subject_html, left_html, right_html, left_html, right_html);
    for (const ShownItem& item : items) {
      if (item.hidden) {
        out += "<tr class=\"gap\"><td colspan=\"6\">";
        out += gap_of(rows, item.first, item.count);
        out += "</td></tr>";
        continue;
      }
      const std::size_t i = item.first;
      const RowKind kind = rows.kind(i);
      out += "<tr>";
      if (rows.paired(i)) {
        // Both sides come from one token diff.
        const Row row = rows.drawn(i);
        // A paired row must have both cells, which are read here unchecked.
        side_by_side_cells(out, kind, row.left->number, Side::Left, [&](std::string& o) { o += row.left->html; });
        side_by_side_cells(out, kind, row.right->number, Side::Right, [&](std::string& o) { o += row.right->html; });
      } else {
        // Unpaired rows go straight into the output, side by side, without a Row being built.
        side_by_side_cells(out, kind, rows.left_number(i), Side::Left,
                           [&](std::string& o) { rows.append_side(o, i, true); });
        side_by_side_cells(out, kind, rows.right_number(i), Side::Right,
                           [&](std::string& o) { rows.append_side(o, i, false); });
      }
      out += "</tr>";
    }
    out += TABLE_END;
    return;
  }
  out += fmt::format(UNIFIED_OPENING, subject_html, left_html, right_html, left_html, right_html);
  // A change's rows wait until its end: all its original lines come first. Changed pairs are
  // drawn once, when they are met.
  struct WaitingChange {
    std::size_t index;
    // Filled for paired rows alone; the others are drawn from `rows` when the change is flushed.
    std::optional<Row> pair;
  };
  std::vector<WaitingChange> changes;
  const auto flush = [&] {
    for (const bool left : {true, false}) {
      const Side side = left ? Side::Left : Side::Right;
      for (const WaitingChange& change : changes) {
        const RowKind kind = rows.kind(change.index);
        if (change.pair) {
          const RowCell& cell = left ? *change.pair->left : *change.pair->right;
          line_row(out, kind, cell.number, side, [&](std::string& o) { o += cell.html; });
          continue;
        }
        const std::size_t number = left ? rows.left_number(change.index) : rows.right_number(change.index);
        // A removed row has no right line and an added row no left one, so each is skipped in the
        // other pass.
        if (number != 0)
          line_row(out, kind, number, side, [&](std::string& o) { rows.append_side(o, change.index, left); });
      }
    }
    changes.clear();
  };
  for (const ShownItem& item : items) {
    if (item.hidden) {
      // The waiting change lies before the gap and has to be written first.
      flush();
      out += "<tr class=\"gap\"><td colspan=\"4\">";
      out += gap_of(rows, item.first, item.count);
      out += "</td></tr>";
      continue;
    }
    const std::size_t i = item.first;
    const RowKind kind = rows.kind(i);
    if (comparison::text::is_change(kind)) {
      // Nothing is written yet, because later rows of the same change may still bring original
      // lines that belong above this row's updated one.
      changes.push_back({i, rows.paired(i) ? std::optional<Row>(rows.drawn(i)) : std::nullopt});
      continue;
    }
    // A row that is no change ends the waiting one; without this its lines would appear below the
    // current row.
    flush();
    const std::size_t left_number = rows.left_number(i);
    const std::size_t right_number = rows.right_number(i);
    // The two texts of an ignored row may differ, so each side gets its own line, the original
    // first.
    if (kind == RowKind::Ignored) {
      if (left_number != 0)
        line_row(out, kind, left_number, Side::Left, [&](std::string& o) { rows.append_side(o, i, true); });
      if (right_number != 0)
        line_row(out, kind, right_number, Side::Right, [&](std::string& o) { rows.append_side(o, i, false); });
      continue;
    }
    // An unchanged row takes one line with both numbers. Its text comes from the left side, or
    // from the right when there is no left line.
    out += "<tr><td class=\"num\">";
    if (left_number != 0) append_number(out, left_number);
    out += "</td><td class=\"num\">";
    if (right_number != 0) append_number(out, right_number);
    out += "</td>";
    out += UNCHANGED_MARK;
    out += "<td class=\"code\">";
    if (left_number != 0) rows.append_side(out, i, true);
    else if (right_number != 0) rows.append_side(out, i, false);
    out += "</td></tr>";
  }
  // A change that reaches the last row has no following row to flush it.
  flush();
  out += TABLE_END;
}

}  // namespace

std::vector<ShownItem> shown_rows(std::span<const Row> rows, std::optional<std::uint64_t> context) {
  return shown_items(DrawnRows{rows}, context);
}

std::vector<ShownItem> shown_rows(const RowDrawing& rows, std::optional<std::uint64_t> context) {
  return shown_items(LazyRows{rows}, context);
}

// The run must hold no changes, as they would be counted as unchanged lines.
std::string gap_text(std::span<const Row> run) { return gap_of(DrawnRows{run}, 0, run.size()); }

std::string render_table(std::span<const Row> rows, const ReportStyle& style, std::string_view left_name,
                         std::string_view right_name, std::string_view subject) {
  std::string out;
  table_of(out, DrawnRows{rows}, style, left_name, right_name, subject);
  return out;
}

std::string render_table(const RowDrawing& rows, const ReportStyle& style, std::string_view left_name,
                         std::string_view right_name, std::string_view subject) {
  std::string out;
  table_of(out, LazyRows{rows}, style, left_name, right_name, subject);
  return out;
}

// Writes into the caller's string, so a large table is not built apart and then copied into the
// page.
void append_table(std::string& out, const RowDrawing& rows, const ReportStyle& style, std::string_view left_name,
                  std::string_view right_name, std::string_view subject) {
  table_of(out, LazyRows{rows}, style, left_name, right_name, subject);
}

}  // namespace quorvel::report
