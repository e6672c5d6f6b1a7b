#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::csv {

// Most data rows and data cells read from one side.
inline constexpr std::size_t MAX_TABLE_ROWS = 2'000'000;
inline constexpr std::size_t MAX_TABLE_CELLS = 10'000'000;
// Most fields of one record, the header's included: every column costs a name, its place in the
// name order and, when repeated, a warning, so one long line would cost far more than its bytes.
inline constexpr std::size_t MAX_TABLE_COLUMNS = 100'000;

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

 private:
  const Table* table_;
  std::size_t index_;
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

  std::size_t row_count() const noexcept { return row_starts_.empty() ? 0 : row_starts_.size() - 1; }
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

 private:
  friend class Row;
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

  std::uint32_t field_end(std::size_t cell) const noexcept;
  std::string_view cell_text(std::size_t row, std::size_t cell) const noexcept;

  std::string_view source_;
  std::string assembled_;
  // Per cell: where its field ends in the source, with INSET when the value leaves out the
  // field's first and last byte (its quotes); or IRREGULAR with the index of its IrregularCell.
  // A field begins one byte (the delimiter) after the one before it ends.
  std::vector<std::uint32_t> cells_;
  std::vector<IrregularCell> irregular_;
  // Row i has cells [row_starts_[i], row_starts_[i + 1]); its first field begins at row_begins_[i].
  std::vector<std::uint32_t> row_starts_;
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

inline std::string_view Table::cell_text(std::size_t row, std::size_t cell) const noexcept {
  const std::uint32_t entry = cells_[cell];
  if ((entry & IRREGULAR) != 0) {
    const IrregularCell& irregular = irregular_[entry & ~IRREGULAR];
    const char* base = (irregular.start & ASSEMBLED) != 0 ? assembled_.data() : source_.data();
    const std::uint32_t start = irregular.start & ~ASSEMBLED;
    return {base + start, static_cast<std::size_t>(irregular.end - start)};
  }
  const std::uint32_t inset = (entry & INSET) != 0 ? 1 : 0;
  const std::uint32_t start = (cell == row_starts_[row] ? row_begins_[row] : field_end(cell - 1) + 1) + inset;
  return {source_.data() + start, static_cast<std::size_t>((entry & FIELD_END) - inset - start)};
}

inline std::size_t Row::width() const noexcept {
  return table_->row_starts_[index_ + 1] - table_->row_starts_[index_];
}

inline std::string_view Row::at(std::size_t position) const noexcept {
  return table_->cell_text(index_, table_->row_starts_[index_] + position);
}

template <class F>
void Row::for_each_cell(F&& f) const {
  const std::size_t n = width();
  for (std::uint32_t position : table_->name_order_)
    if (position < n) f(std::string_view(table_->columns[position]), at(position));
}

}  // namespace quorvel::comparison::csv
