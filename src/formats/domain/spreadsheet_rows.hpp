#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::domain {

// One row difference of a sheet; it points at its line difference by that difference's `id`.
struct SpreadsheetRowDifference {
  // Row numbers as written in the sheet (from 1).
  std::optional<std::uint64_t> left_row;
  std::optional<std::uint64_t> right_row;
  // The changed cells' columns (from 0), or positions in the record's `columns` when that list
  // is not empty; empty unless the row changed.
  std::vector<std::uint64_t> columns;
  std::uint64_t difference = 0;

  friend bool operator==(const SpreadsheetRowDifference&, const SpreadsheetRowDifference&) = default;
};

// A run of matched rows: the first left and right row numbers and how many rows follow in step.
struct SpreadsheetRowRun {
  std::uint64_t left_row = 0;
  std::uint64_t right_row = 0;
  std::uint64_t length = 0;

  friend bool operator==(const SpreadsheetRowRun&, const SpreadsheetRowRun&) = default;
};

// One compared sheet pair, or a sheet present on one side only, of a document comparison.
struct SpreadsheetSheetRows {
  std::vector<SpreadsheetRowRun> runs;
  std::vector<SpreadsheetRowDifference> rows;
  // Left and right column of each column of a realigned pair; empty when it was not realigned.
  std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> columns;
  // Absent for the missing side of a one-sided sheet.
  std::optional<std::string> left_name;
  std::optional<std::string> right_name;

  friend bool operator==(const SpreadsheetSheetRows&, const SpreadsheetSheetRows&) = default;
};

}  // namespace quorvel::domain
