#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "value/value.hpp"

namespace quorvel::domain {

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
  std::string difference_type;
  std::optional<value::Value> left;
  std::optional<value::Value> right;
  std::vector<CsvCellDifference> changed_cells;

  friend bool operator==(const CsvRowDifference&, const CsvRowDifference&) = default;
};

// A changed row as the table engines keep it while they list rows page by page.
struct CsvChangedRow {
  std::uint64_t position = 0;  // listings sort rows by it, ascending
  std::string key;
  std::string difference_type;
  std::vector<CsvCellDifference> changed_cells;
  std::optional<value::Value> left;
  std::optional<value::Value> right;

  friend bool operator==(const CsvChangedRow&, const CsvChangedRow&) = default;
};

// The listed form of a kept row; its position becomes the index.
CsvRowDifference to_row_difference(CsvChangedRow row);

value::Value to_value(const CsvCellDifference& cell);
value::Value to_value(const CsvRowDifference& row);

}  // namespace quorvel::domain
