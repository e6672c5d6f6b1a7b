#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/spreadsheet/model.hpp"

namespace quorvel::comparison::document::spreadsheet {

// One to three header columns that one side of a sheet pair has and the other lacks, recognised
// by lining up the titles of both first rows.
struct ColumnShift {
  struct Change {
    std::size_t column = 0;
    bool inserted = false;
    std::string name;
    friend bool operator==(const Change&, const Change&) = default;
  };
  // Header columns lined up (left, right), increasing on both sides.
  std::vector<std::pair<std::size_t, std::size_t>> matched;
  // Removed left columns in header order, then inserted right columns in header order.
  std::vector<Change> changes;
  std::vector<std::size_t> left_columns;
  std::vector<std::size_t> right_columns;
  // Some common column changed position.
  bool moved = false;

  friend bool operator==(const ColumnShift&, const ColumnShift&) = default;
};

// The header limit bounds the lining-up table to 501 × 501 counts.
inline constexpr std::size_t MOST_HEADER_COLUMNS = 500;

std::optional<ColumnShift> column_shift(std::span<const Row> left_rows, std::span<const Row> right_rows);

}  // namespace quorvel::comparison::document::spreadsheet
