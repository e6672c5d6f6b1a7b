#pragma once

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
#include "engines/csv/row_pairs.hpp"
#include "formats/csv/table.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/table_records.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::csv {

// The most weight of differing rows listed per comparison: a changed row weighs its changed
// cells, an added or removed row the number of columns.
inline constexpr std::size_t LISTING_BUDGET = 50'000;

// How a row pair compares.
using RowKind = domain::RowDifferenceType;

// Two tables compared: both tables (right columns renamed to their left names), the row pairs
// (all, or those a listing of differing rows needs) with the kind of each and the changed cells of the changed ones, the column lists, the
// classified warnings, the listed differing rows and the counts.
struct ComparedTables {
  Table left;
  Table right;
  std::vector<RowPair> pairs;
  // The place of each pair among all pairs, ascending, when only some are kept (a listing of
  // differing rows: the differing pairs and, keyed, the first pair of each key with several);
  // empty when every pair is kept, each at its place.
  std::vector<std::uint32_t> places;
  // One per pair.
  std::vector<RowKind> kinds;
  // (pair place, its changed cells) for the changed pairs, by place.
  std::vector<std::pair<std::size_t, std::vector<domain::CsvCellDifference>>> changed_cells;
  std::vector<std::string> columns;
  std::vector<std::string> added_columns;
  std::vector<std::string> removed_columns;
  std::vector<std::string> warnings;
  std::vector<domain::CsvChangedRow> changed_rows;
  std::vector<std::pair<std::string, std::string>> renamed_columns;
  // The columns the rows were paired by; none when they were lined up by content.
  std::vector<std::string> key_columns;
  domain::ComparisonSummary summary;
  char left_delimiter = ',';
  std::optional<char> right_delimiter;
  bool all_rows_listed = true;

  // The changed cells of the pair at a place, moved out; none for a pair not changed.
  std::vector<domain::CsvCellDifference> take_changed_cells(std::size_t place);
  // The key text of the pair at an index of `pairs`.
  std::string key_text(std::size_t index) const;
  // The place of the pair at an index of `pairs`, and the index of a kept pair's place.
  std::size_t place_of(std::size_t index) const noexcept;
  std::size_t index_of(std::size_t place) const noexcept;
};

// Reads both texts (the right one on a second thread), matches their columns, pairs their rows
// by key or by content, compares the pairs cell by cell and counts. The tables borrow the texts.
std::expected<ComparedTables, errors::AppError> compared_tables(std::string_view left, std::string_view right,
                                                                const CsvCompareOptions& options);

// The first column named exactly so, else the first whose lowercase form matches.
std::optional<std::string> column_named(std::string_view name, std::span<const std::string> columns);

// Drops the value on a thread of its own, so that the caller does not wait for a large free.
void free_elsewhere(ComparedTables value);
// Drops the pairs, their kinds and their changed cells the same way; the tables stay.
void release_pairs(ComparedTables& value);

}  // namespace quorvel::comparison::csv
