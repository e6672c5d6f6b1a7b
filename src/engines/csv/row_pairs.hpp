#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The key of a row pair: its row number, both its row numbers (left, right), a key the pair
// shares with the pairs of its key, or nothing. Kept in 32 bits, as there is one per row: a row
// number is the pair's own row's (the right one when it has one), and a key's text comes from the
// row its first pair holds, made only when the pair is shown (`key_text`).
class RowKey {
 public:
  enum class Kind : std::uint8_t { Empty, Line, Lines, Key };

  constexpr RowKey() noexcept = default;
  static constexpr RowKey line() noexcept { return RowKey(Kind::Line, 0); }
  static constexpr RowKey lines() noexcept { return RowKey(Kind::Lines, 0); }
  // The pair's place among its key's pairs, and how many pairs the key has.
  static constexpr RowKey key(std::uint32_t index, std::uint32_t count) noexcept {
    return RowKey(Kind::Key, index | (count > 1 ? SEVERAL : 0));
  }

  constexpr Kind kind() const noexcept { return static_cast<Kind>(word_ >> KIND_SHIFT); }
  // Key: the pair's place among its key's pairs.
  constexpr std::uint32_t index() const noexcept { return word_ & INDEX; }
  // Key: whether the key has more than one pair.
  constexpr bool several() const noexcept { return (word_ & SEVERAL) != 0; }

 private:
  static constexpr unsigned KIND_SHIFT = 30;
  static constexpr std::uint32_t SEVERAL = 1u << 29;
  // Places fit: a table holds at most MAX_TABLE_ROWS rows.
  static constexpr std::uint32_t INDEX = SEVERAL - 1;
  constexpr RowKey(Kind kind, std::uint32_t low) noexcept
      : word_((static_cast<std::uint32_t>(kind) << KIND_SHIFT) | low) {}
  std::uint32_t word_ = 0;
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

// One pair of a pairing: its key and the row of each side it has (row indices); its place is
// its index among the pairs.
struct RowPair {
  RowKey key;
  RowIndex left;
  RowIndex right;
};
static_assert(sizeof(RowPair) == 12, "a pair per row: kept small");

// How the keys of keyed pairs are shown: the key columns, and the tables whose rows hold them.
struct KeyShown {
  const Table* left = nullptr;
  const Table* right = nullptr;
  std::span<const std::string> key_columns;
};

// The text of the key of the pair at an index: "7", "2 → 5" (row numbers from one), "" for none,
// and for a keyed pair the raw key values of its key's first row (the left one when it has one),
// numbered ("k #2") when the key has several pairs. Pairs kept in part give their places
// (`places`, one per pair, ascending), and keep the first pair of each key with several.
std::string key_text(std::span<const RowPair> pairs, std::size_t index, const KeyShown& shown,
                     std::span<const std::uint32_t> places = {});

using SideWarnings = std::vector<std::pair<warnings::Source, warnings::SourceWarning>>;

// Whether every key column is among the columns; a warning of the side for each one missing.
bool has_key_columns(std::span<const std::string> columns, warnings::Source side, std::span<const std::string> key_columns,
                     SideWarnings& warnings);

// Rows paired by the values of the key columns, in the merged order of both tables' keys.
std::vector<RowPair> keyed_pairs(const Table& left, const Table& right, const CsvCompareOptions& options,
                                 SideWarnings& warnings);
// The same pairs handed over one at a time, in the same order, so that the caller keeps only
// those it needs.
void for_each_keyed_pair(const Table& left, const Table& right, const CsvCompareOptions& options, SideWarnings& warnings,
                         const std::function<void(const RowPair&)>& each);

// The raw values of the key columns joined with " · ".
std::string row_display_key(const Row& row, std::span<const std::string> key_columns);

// The row as a JSON object of column name to cell text, in column-name order.
value::Value row_value(const Row& row);

}  // namespace quorvel::comparison::csv
