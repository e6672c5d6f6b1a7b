#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "formats/csv/field_end.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::csv {

// Most data rows and data cells read from one side.
inline constexpr std::size_t MAX_TABLE_ROWS = 2'000'000;
inline constexpr std::size_t MAX_TABLE_CELLS = 10'000'000;
// Most fields of one record, the header's included: every column costs a name, its place in the
// name order and, when repeated, a warning, so one long line would cost far more than its bytes.
inline constexpr std::size_t MAX_TABLE_COLUMNS = 100'000;
// Rows up to this wide whose cells are all their fields' plain bytes (a quoted field's less its
// quotes) keep no place per cell: a cell is found by reading the row's fields again.
inline constexpr std::size_t MAX_COMPACT_WIDTH = 32;

class Table;

// One data record of a table, a view that lives as long as its table. Its cells are the
// positions the record has, each named by the table's column at that position; a record shorter
// than the header has no cell for the missing columns (absent, not empty).
class Row {
 public:
  Row(const Table& table, std::size_t index) noexcept : table_(&table), index_(index) {}

  // The cell of a column, none when the row has no such column.
  std::optional<std::string_view> get(std::string_view column) const;
  // How many cells the row has.
  std::size_t width() const noexcept;
  // The value of the cell at a position below width().
  std::string_view at(std::size_t position) const noexcept;
  // Calls f(column name, value) for each cell, in column-name byte order.
  template <class F>
  void for_each_cell(F&& f) const;
  std::size_t index() const noexcept { return index_; }
  const Table& table() const noexcept { return *table_; }
  // The record's bytes in the text read, up to where the next record begins: two rows with the
  // same bytes in tables read alike (`Table::read_alike`) hold the same cells.
  std::string_view record_bytes() const noexcept;

 private:
  const Table* table_;
  std::size_t index_;
};

// A row's values by position, found in one pass over a row kept compactly rather than in one
// pass per cell.
class RowValues {
 public:
  explicit RowValues(const Row& row) noexcept;
  // The value at a position below the row's width.
  std::string_view operator[](std::size_t position) const noexcept {
    return decoded_ ? values_[position] : row_.at(position);
  }

 private:
  Row row_;
  bool decoded_ = false;
  std::array<std::string_view, MAX_COMPACT_WIDTH> values_;
};

// One side of a CSV comparison. Cells are slices of the text read (which the table borrows and
// which must outlive it) or of the table's own buffer for cells the reading changed; columns are
// named uniquely, so a row's cells are found by name.
class Table {
 public:
  std::vector<std::string> columns;
  // The names the reader made up, in the order made.
  std::vector<std::string> generated_columns;
  std::vector<warnings::SourceWarning> notes;

  Table() = default;
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) noexcept = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  std::size_t row_count() const noexcept { return widths_.size(); }
  Row row(std::size_t index) const noexcept { return Row(*this, index); }

  // The position of a column, by exact name.
  std::optional<std::size_t> position_of(std::string_view column) const noexcept;
  // Column positions in byte order of their names.
  std::span<const std::uint32_t> name_order() const noexcept { return name_order_; }

  // Renames columns, each pair (new name, current name); the new names must be free. Rows keep
  // their cells.
  void rename_columns(std::span<const std::pair<std::string, std::string>> renames);

  // Builds the name order from `columns`; the reader calls it once.
  void order_names();

  // Whether two tables read their texts by the same rules (delimiter, quote, trimming).
  bool read_alike(const Table& other) const noexcept {
    return delimiter_ == other.delimiter_ && quote_ == other.quote_ && trim_ == other.trim_;
  }

 private:
  friend class Row;
  friend class RowValues;
  friend class TableBuilder;

  // A cell whose value is not its field's bytes (nor those inset by one byte on each side): the
  // value's bytes, in the source or (top bit of start) in assembled_, and where the field ends.
  struct IrregularCell {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t field_end = 0;
  };
  static constexpr std::uint32_t IRREGULAR = 1u << 31;
  static constexpr std::uint32_t INSET = 1u << 30;
  static constexpr std::uint32_t FIELD_END = INSET - 1;
  static constexpr std::uint32_t ASSEMBLED = 1u << 31;

  // Marks a row whose cells have their places in cells_.
  static constexpr std::uint32_t EXPLICIT_ROW = 1u << 31;
  // The width of a row at least this wide is in wide_rows_.
  static constexpr std::uint8_t WIDE = UINT8_MAX;

  std::size_t width(std::size_t row) const noexcept {
    const std::uint8_t width = widths_[row];
    return width != WIDE ? width : wide_width(row);
  }
  std::size_t wide_width(std::size_t row) const noexcept;

  std::uint32_t field_end(std::size_t cell) const noexcept;
  std::string_view cell_text(std::size_t row, std::size_t position) const noexcept;
  bool compact(std::size_t row) const noexcept { return (row_begins_[row] & EXPLICIT_ROW) == 0; }
  std::uint32_t row_begin(std::size_t row) const noexcept {
    const std::uint32_t entry = row_begins_[row];
    return (entry & EXPLICIT_ROW) != 0 ? cells_[entry & ~EXPLICIT_ROW] : entry;
  }
  // Where the field that begins at `start` ends, and its value.
  std::size_t compact_field(std::size_t start, std::string_view& value) const noexcept;
  std::size_t unquoted_end(std::size_t from) const noexcept;
  // The values of a compact row, each position below its width.
  void compact_values(std::size_t row, std::string_view* values) const noexcept;

  std::string_view source_;
  std::string assembled_;
  char delimiter_ = ',';
  char quote_ = '"';
  bool trim_ = false;
  // The cells of the rows not kept compactly, each row's first entry where its first field
  // begins, then per cell: where its field ends in the source, with INSET when the value leaves
  // out the field's first and last byte (its quotes); or IRREGULAR with the index of its
  // IrregularCell. A field begins one byte (the delimiter) after the one before it ends.
  std::vector<std::uint32_t> cells_;
  std::vector<IrregularCell> irregular_;
  // Row i has widths_[i] cells, or, when that is WIDE, as many as its entry in wide_rows_ (row,
  // width) says; a byte a row, as most rows are narrow. row_begins_[i] is where its first field
  // begins, or, for a row not kept compactly, EXPLICIT_ROW with its first entry in cells_.
  std::vector<std::uint8_t> widths_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> wide_rows_;
  std::vector<std::uint32_t> row_begins_;
  std::vector<std::uint32_t> name_order_;
};

// Reads one side: the text (without a declaration line), its delimiter and its label ("Left" or
// "Right"), which every note and message begins with. The table borrows the text.
std::expected<Table, errors::AppError> parse(std::string_view text, const CsvCompareOptions& options, char delimiter,
                                             std::string_view label);

inline std::uint32_t Table::field_end(std::size_t cell) const noexcept {
  const std::uint32_t entry = cells_[cell];
  return (entry & IRREGULAR) != 0 ? irregular_[entry & ~IRREGULAR].field_end : entry & FIELD_END;
}

inline std::string_view Table::cell_text(std::size_t row, std::size_t position) const noexcept {
  const std::uint32_t begin = row_begins_[row];
  if ((begin & EXPLICIT_ROW) == 0) {
    std::size_t start = begin;
    std::string_view value;
    for (std::size_t p = 0;; ++p) {
      const std::size_t end = compact_field(start, value);
      if (p == position) return value;
      start = end + 1;
    }
  }
  const std::size_t first = begin & ~EXPLICIT_ROW;
  const std::size_t cell = first + 1 + position;
  const std::uint32_t entry = cells_[cell];
  if ((entry & IRREGULAR) != 0) {
    const IrregularCell& irregular = irregular_[entry & ~IRREGULAR];
    const char* base = (irregular.start & ASSEMBLED) != 0 ? assembled_.data() : source_.data();
    const std::uint32_t start = irregular.start & ~ASSEMBLED;
    return {base + start, static_cast<std::size_t>(irregular.end - start)};
  }
  const std::uint32_t inset = (entry & INSET) != 0 ? 1 : 0;
  const std::uint32_t start = (position == 0 ? cells_[first] : field_end(cell - 1) + 1) + inset;
  return {source_.data() + start, static_cast<std::size_t>((entry & FIELD_END) - inset - start)};
}

inline std::size_t Table::unquoted_end(std::size_t from) const noexcept {
  return unquoted_field_end(source_, from, delimiter_);
}

// A compact row's fields are plain or quoted whole, so a quoted one ends at the next quote.
inline std::size_t Table::compact_field(std::size_t start, std::string_view& value) const noexcept {
  if (start < source_.size() && source_[start] == quote_) {
    const std::size_t close = source_.find(quote_, start + 1);
    value = source_.substr(start + 1, close - start - 1);
    return close + 1;
  }
  const std::size_t end = unquoted_end(start);
  value = source_.substr(start, end - start);
  return end;
}

inline void Table::compact_values(std::size_t row, std::string_view* values) const noexcept {
  const std::size_t width = this->width(row);
  std::size_t start = row_begins_[row];
  for (std::size_t p = 0; p < width; ++p) start = compact_field(start, values[p]) + 1;
}

inline std::size_t Row::width() const noexcept {
  return table_->width(index_);
}

inline std::string_view Row::at(std::size_t position) const noexcept { return table_->cell_text(index_, position); }

inline std::string_view Row::record_bytes() const noexcept {
  const std::size_t begin = table_->row_begin(index_);
  const std::size_t end = index_ + 1 < table_->row_count() ? table_->row_begin(index_ + 1) : table_->source_.size();
  return table_->source_.substr(begin, end - begin);
}

inline RowValues::RowValues(const Row& row) noexcept : row_(row) {
  const Table& table = row.table();
  if (!table.compact(row.index())) return;
  table.compact_values(row.index(), values_.data());
  decoded_ = true;
}

template <class F>
void Row::for_each_cell(F&& f) const {
  const std::size_t n = width();
  const RowValues values(*this);
  for (std::uint32_t position : table_->name_order_)
    if (position < n) f(std::string_view(table_->columns[position]), values[position]);
}

}  // namespace quorvel::comparison::csv
