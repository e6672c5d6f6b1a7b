#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "formats/csv/table.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::csv {

// The key of a row pair: a row number, two row numbers (left, right), a key text, or nothing.
struct RowKey {
  struct Line {
    std::uint64_t number;
  };
  struct Lines {
    std::uint64_t left;
    std::uint64_t right;
  };
  struct Key {
    std::string text;
  };
  struct Empty {};
  std::variant<Line, Lines, Key, Empty> value = Empty{};

  // "7", "2 → 5", the key text, or "".
  std::string text() const;
};

// One pair of a pairing: its place, its key, and the row of each side it has (row indices).
struct RowPair {
  std::size_t position = 0;
  RowKey key;
  // Row indices fit 32 bits: a table holds at most MAX_TABLE_ROWS rows.
  std::optional<std::uint32_t> left;
  std::optional<std::uint32_t> right;
};

using SideWarnings = std::vector<std::pair<warnings::Source, warnings::SourceWarning>>;

// Whether every key column is among the columns; a warning of the side for each one missing.
bool has_key_columns(std::span<const std::string> columns, warnings::Source side, std::span<const std::string> key_columns,
                     SideWarnings& warnings);

// Rows paired by the values of the key columns, in the merged order of both tables' keys.
std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings);

// The raw values of the key columns joined with " · ".
std::string row_display_key(const Row& row, std::span<const std::string> key_columns);

// The row as a JSON object of column name to cell text, in column-name order.
value::Value row_value(const Row& row);

}  // namespace quorvel::comparison::csv
