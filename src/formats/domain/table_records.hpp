#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// How a row of one table compares with its partner in the other.
enum class RowDifferenceType : std::uint8_t { Unchanged, Added, Removed, Changed };

// "unchanged", "added", "removed" or "changed", as the result document and the reports write it.
std::string_view spelling(RowDifferenceType type) noexcept;

// One changed cell; a side without the cell has no value.
struct CsvCellDifference {
  std::string column;
  std::optional<std::string> left_value;
  std::optional<std::string> right_value;

  friend bool operator==(const CsvCellDifference&, const CsvCellDifference&) = default;
};

// One changed table row as the JSON result document lists it.
struct CsvRowDifference {
  std::uint64_t index = 0;
  std::string key;
  RowDifferenceType difference_type = RowDifferenceType::Changed;
  std::optional<value::Value> left;
  std::optional<value::Value> right;
  std::vector<CsvCellDifference> changed_cells;

  friend bool operator==(const CsvRowDifference&, const CsvRowDifference&) = default;
};

// A changed row as the table engines keep it while they list rows page by page.
struct CsvChangedRow {
  std::uint64_t position = 0;  // listings sort rows by it, ascending
  std::string key;
  RowDifferenceType difference_type = RowDifferenceType::Changed;
  std::vector<CsvCellDifference> changed_cells;
  std::optional<value::Value> left;
  std::optional<value::Value> right;
  // For changed rows, the row's value of the table's first column (none when empty or absent).
  std::optional<std::string> first_value;
  // The place in the listing; a listing in another order rewrites it, never the position.
  std::uint64_t index = 0;

  friend bool operator==(const CsvChangedRow&, const CsvChangedRow&) = default;
};

// A CSV comparison: its columns, one page of row differences, every listed changed row, the
// warnings, the counts and the paging figures.
struct CsvComparisonResult {
  std::vector<std::string> columns;
  std::vector<std::string> added_columns;
  std::vector<std::string> removed_columns;
  std::vector<CsvRowDifference> differences;
  std::vector<std::string> warnings;
  // The left side's delimiter; the right one's only when it differs.
  std::string delimiter;
  std::optional<std::string> right_delimiter;
  std::vector<CsvChangedRow> changed_rows;
  // (left name, right name)
  std::vector<std::pair<std::string, std::string>> renamed_columns;
  std::vector<std::string> generated_columns;
  ComparisonSummary summary;
  std::uint64_t listed_rows = 0;
  std::uint64_t page_start = 0;
  std::uint64_t page_size = 0;
  bool all_rows_listed = true;
};

// The listed form of a kept row; its position becomes the index.
CsvRowDifference to_row_difference(CsvChangedRow row);

value::Value to_value(const CsvCellDifference& cell);
value::Value to_value(const CsvRowDifference& row);

}  // namespace quorvel::domain
