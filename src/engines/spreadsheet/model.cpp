/*
 * Implements the out-of-line parts of the sheet model: storing cells compactly, keeping their
 * texts, looking up cells and source lines in a row, and counting differences. Cells hold only
 * views, so the text behind them, in the sheet text or a `TextStore`, has to outlive each copy of
 * the cell. Rows rely on their cells being sorted by column. Line indexes count from 0 inside
 * cells, with `NO_LINE` for none, and become 1-based where a row reports them.
 */
#include "engines/spreadsheet/model.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "core/sequence_diff/intern.hpp"

namespace quorvel::comparison::document::spreadsheet {

// On a 64-bit build two 12-byte texts, two 32-bit numbers and a pointer fill the 40 bytes exactly,
// so a further field belongs in `Extras`.
static_assert(sizeof(Cell) <= 40, "a million cells must stay within 40 MB");

// The extras are cloned, so changing a copy's formula or notes leaves the original alone, but the
// texts themselves stay shared.
Cell::Cell(const Cell& other)
    : value(other.value),
      compared(other.compared),
      column_(other.column_),
      value_line_(other.value_line_),
      extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr) {}

Cell& Cell::operator=(const Cell& other) {
  // The temporary makes this pick the move assignment, so it does not call itself; if the
  // allocation throws, the old cell is still whole.
  if (this != &other) *this = Cell(other);
  return *this;
}

Cell::Extras& Cell::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

void Cell::set_column(std::size_t column) {
  // The largest 32-bit value is the marker for a wide column, so a column of exactly that number
  // goes to the extras as well.
  if (column < WIDE_COLUMN) {
    column_ = static_cast<std::uint32_t>(column);
    return;
  }
  column_ = WIDE_COLUMN;
  extras().column = column;
}

void Cell::set_formula(OptionalText formula) {
  // An absent formula costs no allocation on a plain cell, but where extras exist it is written so
  // that it clears an earlier one.
  if (formula || extras_) extras().formula = formula;
}

void Cell::set_note(CellPart part, OptionalText text) {
  Extras& kept = extras();
  // Set even for an absent text, so `notes()` is non-null after any call.
  kept.has_notes = true;
  (part == CellPart::Comment ? kept.notes.comment : kept.notes.link) = text;
}

void Cell::set_line(CellPart part, std::uint32_t line) {
  if (part == CellPart::Value) {
    value_line_ = line;
  } else if (line != NO_LINE || extras_) {
    extras().lines[static_cast<std::size_t>(part) - 1] = line;
  }
}

std::optional<std::uint32_t> Cell::first_line() const {
  const auto all = lines();
  // `NO_LINE` is the largest 32-bit value, so it wins the minimum only when no part has a line.
  const std::uint32_t first = *std::min_element(all.begin(), all.end());
  return first == NO_LINE ? std::nullopt : std::optional<std::uint32_t>(first);
}

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty()) return {};
  // Texts above 16,384 bytes get their own allocation, so starting a new chunk abandons less than
  // that at the end of the old one.
  if (text.size() > CHUNK / 4) {
    big_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(big_.back().get(), text.data(), text.size());
    return {big_.back().get(), text.size()};
  }
  // `used_` starts at `CHUNK`, so the first small text allocates the first chunk and
  // `chunks_.back()` exists below.
  if (used_ + text.size() > CHUNK) {
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(CHUNK));
    used_ = 0;
  }
  char* at = chunks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

char* TextStore::block(std::size_t size) {
  big_.push_back(std::make_unique_for_overwrite<char[]>(size));
  return big_.back().get();
}

// With several cells in one column both paths return the first: for columns 0, 2, 2 the cell at
// index 2 matches, but its predecessor does too, so the search decides and gives index 1.
const Cell* Row::cell_at(std::size_t column) const {
  // Most rows hold every column up to their last: the cell then sits at its column's index.
  if (column < cells.size() && cells[column].column() == column && (column == 0 || cells[column - 1].column() < column)) {
    return &cells[column];
  }
  const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const Cell& cell, std::size_t c) { return cell.column() < c; });
  return it != cells.end() && it->column() == column ? &*it : nullptr;
}

std::size_t Row::shown_column(std::size_t column) const {
  if (column_map) {
    const auto it = column_map->find(column);
    if (it != column_map->end()) return it->second;
  }
  return column;
}

std::size_t Row::line_of(std::span<const std::size_t> columns) const {
  if (!cells.empty()) {
    for (const std::size_t column : columns) {
      const Cell* cell = cell_at(column);
      if (!cell) continue;
      if (const auto first = cell->first_line()) return std::size_t{*first} + 1;
      // The first listed column with a cell settles it: if that cell has no line, later listed
      // columns are skipped and the whole row's smallest line is used.
      break;
    }
  }
  std::optional<std::uint32_t> first;
  for (const Cell& cell : cells) {
    const auto line = cell.first_line();
    if (line && (!first || *line < *first)) first = line;
  }
  return first ? std::size_t{*first} + 1 : 1;
}

std::size_t Row::last_line() const {
  std::optional<std::uint32_t> last;
  for (const Cell& cell : cells)
    for (const std::uint32_t line : cell.lines())
      if (line != Cell::NO_LINE && (!last || line > *last)) last = line;
  return last ? std::size_t{*last} + 1 : 1;
}

std::string column_letters(std::size_t column) {
  std::string out;
  sheet_text::push_column_name(out, column);
  return out;
}

std::size_t Sheet::shared_rows(std::span<const Row> left_rows, std::span<const Row> right_rows) {
  // Right texts numbered first: a left text numbered past them has no partner.
  sequence_diff::TextInternTable numbers(left_rows.size() + right_rows.size());
  std::vector<std::size_t> counts;
  for (const Row& row : right_rows) {
    if (!row.compared) continue;
    const std::size_t id = numbers.id_of(*row.compared);
    if (id >= counts.size()) counts.resize(id + 1, 0);
    ++counts[id];
  }
  std::size_t shared = 0;
  for (const Row& row : left_rows) {
    if (!row.compared) continue;
    const std::size_t id = numbers.id_of(*row.compared);
    // Each match uses up one right row: right texts x, x, y against left x, x, x, z share 2.
    if (id < counts.size() && counts[id] > 0) {
      --counts[id];
      ++shared;
    }
  }
  return shared;
}

std::size_t Sheet::end(const Sheet& sheet) {
  std::size_t last = 0;
  if (!sheet.rows.empty())
    for (const Cell& cell : sheet.rows.back().cells)
      for (const std::uint32_t line : cell.lines())
        if (line != Cell::NO_LINE) last = std::max<std::size_t>(last, line);
  return std::max(last, sheet.line) + 1;
}

void DifferenceTally::leave_out(domain::LineChangeType type) {
  switch (type) {
    case domain::LineChangeType::Added: ++added; break;
    case domain::LineChangeType::Removed: ++removed; break;
    case domain::LineChangeType::Changed: ++changed; break;
  }
  // The type's counter went up too, so the three counters still total every difference, kept or
  // not.
  ++left_out;
}

std::optional<std::uint64_t> DifferenceTally::report(domain::LineDifference difference) {
  if (full()) {
    leave_out(difference.change_type);
    return std::nullopt;
  }
  switch (difference.change_type) {
    case domain::LineChangeType::Added: ++added; break;
    case domain::LineChangeType::Removed: ++removed; break;
    case domain::LineChangeType::Changed: ++changed; break;
  }
  // The id is the index in the list, so the last one kept has id 49,999.
  difference.id = differences.size();
  differences.push_back(std::move(difference));
  return differences.back().id;
}

}  // namespace quorvel::comparison::document::spreadsheet
