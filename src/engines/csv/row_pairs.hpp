#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/csv/csv_compare_options.hpp"
#include "formats/csv/table.hpp"
#include "formats/warnings/source_warning.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::csv {

// The key of a row pair: a row number, two row numbers (left, right), a key the pair shares with
// the pairs of its key, or nothing. Kept small, as there is one per row: a key's text comes from
// the row its first pair holds, and is made only when the pair is shown (`key_text`).
struct RowKey {
  enum class Kind : std::uint8_t { Empty, Line, Lines, Key };
  Kind kind = Kind::Empty;
  // Line: the number; Lines: the left number; Key: the pair's place among its key's pairs.
  std::uint32_t first = 0;
  // Lines: the right number; Key: how many pairs the key has.
  std::uint32_t second = 0;

  static RowKey line(std::uint32_t number) noexcept { return {Kind::Line, number, 0}; }
  static RowKey lines(std::uint32_t left, std::uint32_t right) noexcept { return {Kind::Lines, left, right}; }
  static RowKey key(std::uint32_t index, std::uint32_t count) noexcept { return {Kind::Key, index, count}; }
};

// A row index, or none, in 32 bits: read like an optional index.
class RowIndex {
 public:
  constexpr RowIndex() noexcept = default;
  constexpr RowIndex(std::nullopt_t) noexcept {}
  constexpr RowIndex(std::uint32_t index) noexcept : value_(index) {}
  constexpr RowIndex(std::optional<std::uint32_t> index) noexcept : value_(index.value_or(NONE)) {}

  constexpr bool has_value() const noexcept { return value_ != NONE; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr std::uint32_t operator*() const noexcept { return value_; }
  operator std::optional<std::size_t>() const noexcept {
    return has_value() ? std::optional<std::size_t>(value_) : std::nullopt;
  }

 private:
  // No table holds this many rows.
  static constexpr std::uint32_t NONE = UINT32_MAX;
  std::uint32_t value_ = NONE;
};

// One pair of a pairing: its place, its key, and the row of each side it has (row indices).
struct RowPair {
  // Row indices and places fit 32 bits: a table holds at most MAX_TABLE_ROWS rows.
  std::uint32_t position = 0;
  RowKey key;
  RowIndex left;
  RowIndex right;
};

// How the keys of keyed pairs are shown: the key columns, and the tables whose rows hold them.
struct KeyShown {
  const Table* left = nullptr;
  const Table* right = nullptr;
  std::span<const std::string> key_columns;
};

// The text of the key of the pair at a position: "7", "2 → 5", "" for none, and for a keyed
// pair the raw key values of its key's first row (the left one when it has one), numbered
// ("k #2") when the key has several pairs.
std::string key_text(std::span<const RowPair> pairs, std::size_t position, const KeyShown& shown);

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
