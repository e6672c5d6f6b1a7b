/*
 * Turns spreadsheet rows into short preview texts and reports sheets that exist on one side only.
 * Each cell becomes an entry of column letters, row number and text, joined into one string that
 * is cut to a total length at the end. With another row to compare, long cell texts are first
 * narrowed to a window near the first difference, so that the change survives the cut. The
 * one-sided report uses the full row form and passes every difference through the caller's tally,
 * which decides how many rows are detailed.
 */
#include "engines/spreadsheet/previews.hpp"

#include <fmt/format.h>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

constexpr std::string_view ENTRY_SEPARATOR = " \u00B7 ";
constexpr std::string_view NOTHING = "\u2014";
constexpr std::string_view ELLIPSIS = "\u2026";

// A value 12 with formula =A1*2 gives "12 (=A1*2)" when formulas are compared and "12" otherwise.
// A missing cell, or one holding only notes, gives the dash, so an entry is never blank.
std::string cell_text(const Row& row, std::size_t column, bool compare_formulas) {
  const Cell* cell = row.cell_at(column);
  if (!cell) return std::string(NOTHING);
  const OptionalText stored_formula = cell->formula();
  const bool formula = compare_formulas && stored_formula;
  if (cell->value && formula) return fmt::format("{} ({})", *cell->value, *stored_formula);
  if (cell->value) return std::string(*cell->value);
  if (formula) return std::string(*stored_formula);
  return std::string(NOTHING);
}

// Replaces line feeds alone, byte for byte, so the length stays the same.
std::string spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

OptionalText comment_of(const Cell* cell) { return cell && cell->notes() ? cell->notes()->comment : OptionalText(); }
OptionalText link_of(const Cell* cell) { return cell && cell->notes() ? cell->notes()->link : OptionalText(); }

// The cut is a byte offset on a character boundary, so no multi-byte character is split. The
// ellipsis comes on top of the limit.
std::string limited(std::string text) {
  const std::size_t cut = encodings::prefix_length(text, PREVIEW_CHARACTERS);
  if (cut < text.size()) {
    text.resize(cut);
    text += ELLIPSIS;
  }
  return text;
}

// The characters two texts share at their start.
std::size_t shared_start(std::string_view a, std::string_view b) {
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < a.size() && i < b.size()) {
    const auto x = encodings::character_at(a, i);
    const auto y = encodings::character_at(b, i);
    // Whole characters are compared, so two that share only their first bytes count as different.
    if (x.length != y.length || a.substr(i, x.length) != b.substr(i, y.length)) break;
    i += x.length;
    ++characters;
  }
  return characters;
}

// Positions are counted in characters and turned into byte offsets only for the copy. With 200
// characters and the first difference at 100, the window covers 80 to 160 with an ellipsis on both
// sides.
std::string windowed(const std::string& text, const std::string& other) {
  const std::size_t length = encodings::char_count(text);
  if (length <= CELL_WINDOW_CHARACTERS) return text;
  const std::size_t k = shared_start(text, other);
  std::size_t start = k > CONTEXT_CHARACTERS ? k - CONTEXT_CHARACTERS : 0;
  // Keeps the window full near the end: a difference at 190 of 200 would start at 170 and is
  // pulled back to 120. The early return above keeps this subtraction from wrapping below zero.
  start = std::min(start, length - CELL_WINDOW_CHARACTERS);
  const std::size_t from = encodings::prefix_length(text, start);
  const std::size_t to = from + encodings::prefix_length(std::string_view(text).substr(from), CELL_WINDOW_CHARACTERS);
  std::string out;
  if (start > 0) out += ELLIPSIS;
  out += text.substr(from, to - from);
  if (start + CELL_WINDOW_CHARACTERS < length) out += ELLIPSIS;
  return out;
}

void add_entry(std::string& out, const Row& row, std::size_t column, std::string_view text) {
  if (!out.empty()) out += ENTRY_SEPARATOR;
  fmt::format_to(std::back_inserter(out), "{}{}: {}", column_letters(row.shown_column(column)), row.number, text);
}

}  // namespace

std::string row_preview(const Row& row, const std::optional<PreviewComparison>& comparison, bool compare_formulas) {
  std::string out;
  if (!comparison) {
    // A cell with only a comment or link is still listed, with the dash as its text.
    for (const Cell& cell : row.cells)
      if (cell.value || (compare_formulas && cell.formula()) || cell.notes())
        add_entry(out, row, cell.column(), cell_text(row, cell.column(), compare_formulas));
    return limited(std::move(out));
  }
  for (const std::size_t c : comparison->columns) {
    std::string text = windowed(cell_text(row, c, compare_formulas), cell_text(comparison->other, c, compare_formulas));
    const Cell* mine = row.cell_at(c);
    const Cell* theirs = comparison->other.cell_at(c);
    // A comment missing on this side but present on the other shows as a quoted dash, so its
    // removal is visible.
    if (comment_of(mine) != comment_of(theirs)) {
      const auto comment = comment_of(mine);
      text += fmt::format(" \u201C{}\u201D", comment ? spaced(*comment) : std::string(NOTHING));
    }
    if (link_of(mine) != link_of(theirs)) {
      const auto link = link_of(mine);
      text += fmt::format(" \u2039{}\u203A", link ? std::string(*link) : std::string(NOTHING));
    }
    add_entry(out, row, c, text);
  }
  return limited(std::move(out));
}

std::string changed_row_preview(ChangeClass kind, std::span<const std::size_t> columns, bool compare_formulas,
                                const Row& row, const Row& other) {
  if (kind == ChangeClass::Other) return row_preview(row, PreviewComparison{columns, other}, compare_formulas);
  std::string out;
  for (const std::size_t c : columns) {
    const Cell* cell = row.cell_at(c);
    // Kinds other than Comment read the link here, since Other has already returned above.
    const auto note = kind == ChangeClass::Comment ? comment_of(cell) : link_of(cell);
    add_entry(out, row, c, note ? spaced(*note) : std::string(NOTHING));
  }
  return limited(std::move(out));
}

domain::SpreadsheetSheetRows one_sided(const Sheet& sheet, bool added, std::uint64_t insert_line, bool compare_formulas,
                                       DifferenceTally& tally) {
  const std::string_view word = added ? "added" : "removed";
  const auto type = added ? domain::LineChangeType::Added : domain::LineChangeType::Removed;
  domain::SpreadsheetSheetRows record;
  (added ? record.right_name : record.left_name) = sheet.name;
  // Fills the side that has the sheet and gives the opposite side only the place where the line
  // would be inserted.
  const auto place = [&](domain::LineDifference& d, std::uint64_t line, std::string preview) {
    if (added) {
      d.right_line = line;
      d.right_preview = std::move(preview);
      d.left_insert_at = insert_line;
    } else {
      d.left_line = line;
      d.left_preview = std::move(preview);
      d.right_insert_at = insert_line;
    }
  };
  {
    domain::LineDifference d;
    d.change_type = type;
    d.summary = fmt::format("Sheet {} {}", sheet.name, word);
    d.location = fmt::format("Sheet {}", sheet.name);
    // The sheet's line is an index from 0, while differences count lines from 1.
    place(d, sheet.line + 1, sheet.name);
    tally.report(std::move(d));
  }
  for (const Row& row : sheet.rows) {
    // Skipped before the tally is asked, so rows without compared text are not counted as left out
    // either.
    if (!row.compared) continue;
    // The loop goes on once the tally is full, so that each remaining compared row is still
    // counted.
    if (tally.full()) {
      tally.leave_out(type);
      continue;
    }
    domain::LineDifference d;
    d.change_type = type;
    d.summary = fmt::format("{} row {} {}", sheet.name, row.number, word);
    d.location = fmt::format("{} row {}", sheet.name, row.number);
    place(d, row.line_of({}), row_preview(row, std::nullopt, compare_formulas));
    const auto id = tally.report(std::move(d));
    domain::SpreadsheetRowDifference& difference = record.rows.emplace_back();
    (added ? difference.right_row : difference.left_row) = row.number;
    // The id is read without a check, which relies on the full() test above having let this row
    // through.
    difference.difference = *id;
  }
  return record;
}

}  // namespace quorvel::comparison::document::spreadsheet
