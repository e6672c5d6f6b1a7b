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

#include "comparison/csv/csv_compare_options.hpp"
#include "comparison/csv/table.hpp"
#include "comparison/warnings/source_warning.hpp"
#include "value/value.hpp"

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
  std::optional<std::size_t> left;
  std::optional<std::size_t> right;
};

using SideWarnings = std::vector<std::pair<warnings::Source, warnings::SourceWarning>>;

// One table's rows grouped by key text: the distinct keys in order of first appearance, and the
// rows of each key in table order (chained per row), in a few flat arrays.
class KeyGroups {
 public:
  std::size_t size() const noexcept { return spans_.size(); }
  std::string_view key(std::size_t k) const noexcept { return std::string_view(texts_).substr(spans_[k].first, spans_[k].second); }
  std::size_t row_count(std::size_t k) const noexcept { return counts_[k]; }
  // The rows of key k in table order.
  std::vector<std::size_t> rows(std::size_t k) const;
  // The number of a key, none when no row has it.
  std::optional<std::size_t> find(std::string_view text) const noexcept;
  // Files a row under its key; gives the key's row count so far.
  std::size_t add(std::string_view text, std::size_t row);
  void reserve(std::size_t rows);

 private:
  std::size_t slot_of(std::string_view text, std::uint64_t hash) const noexcept;
  void grow();

  std::string texts_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> next_;
  // Open addressing: key number + 1, 0 for a free slot.
  std::vector<std::uint32_t> slots_;
};

// Whether every key column is among the columns; a warning of the side for each one missing.
bool has_key_columns(std::span<const std::string> columns, warnings::Source side, std::span<const std::string> key_columns,
                     SideWarnings& warnings);

KeyGroups group_by_key(const Table& table, warnings::Source side, const CsvCompareOptions& options,
                       SideWarnings& warnings);

// Rows paired by the values of the key columns, in the merged order of both tables' keys.
std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings);

// The raw values of the key columns joined with " · ".
std::string row_display_key(const Row& row, std::span<const std::string> key_columns);

// The row as a JSON object of column name to cell text, in column-name order.
value::Value row_value(const Row& row);

}  // namespace quorvel::comparison::csv
