#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/sqlite/cells.hpp"
#include "engines/sqlite/open_database.hpp"
#include "engines/sqlite/output.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::sqlite {

// How rows of a table are matched: by rowid, or by the primary-key columns at these positions.
struct RowKey {
  bool rowid = false;
  std::vector<std::size_t> left;
  std::vector<std::size_t> right;
};

// The order of text values: UTF-8 bytes, UTF-16LE bytes, or UTF-16 code units.
enum class TextOrder : std::uint8_t { Binary, Utf16Le, Utf16Be };

TextOrder text_order_from_encoding(std::string_view encoding);
std::strong_ordering compare_text(TextOrder order, std::string_view a, std::string_view b);
// The key cells of two rows compared pairwise; storage classes rank NULL, numbers, text, blob.
std::weak_ordering compare_keys(TextOrder order, std::span<const Cell> a, std::span<const std::size_t> a_key,
                                std::span<const Cell> b, std::span<const std::size_t> b_key);

// What a row query selects: the rowid (with the rowid key) and the columns, the columns alone, or
// the rowid alone; a table too wide for its rowid and columns in one result reads them apart.
enum class Selected : std::uint8_t { Row, Columns, Rowid };

// "SELECT … FROM main.… ORDER BY …" of one side; every name quoted.
// A filter, when given, is the query's WHERE clause.
std::string row_query(const Table& table, const RowKey& key, bool right_side, Selected selected = Selected::Row,
                      std::string_view filter = {});

// Walks both tables in key order and records added, removed and changed rows.
struct RowWalk {
  const OpenDatabase& left;
  const OpenDatabase& right;
  const Table& left_table;
  const Table& right_table;
  const RowKey& key;
  const std::atomic<bool>& cancel;
};
// The first key column's values at which a table's rows are read in key ranges at once (each
// range from one value up to the next), or none when the table is read in one walk.
std::expected<std::vector<Cell>, errors::AppError> split_keys(const RowWalk& walk, const Limits& limits);

std::expected<void, errors::AppError> compare_rows(const RowWalk& walk, const RowContext& context,
                                                   DatabaseTable& record, Output& output);

}  // namespace quorvel::comparison::sqlite
