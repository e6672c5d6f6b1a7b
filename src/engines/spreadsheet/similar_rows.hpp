#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engines/spreadsheet/model.hpp"

namespace quorvel::comparison::document::spreadsheet {

// The pairing key of one cell: its column and its whole form, or its column, the form's tail and
// the tolerance bucket of the number its head holds.
struct CellKey {
  std::size_t column = 0;
  std::string_view text;
  std::optional<std::int64_t> bucket;

  friend bool operator==(const CellKey&, const CellKey&) = default;
};

// The tolerant key of a cell, for a tolerance above 0.
CellKey place(double tolerance, std::size_t column, std::string_view form);

// How many columns two rows share: byte-equal forms, or forms alike within the tolerance.
std::size_t shared_cells(std::span<const Cell> left_cells, std::span<const Cell> right_cells,
                         std::optional<double> tolerance);

// Past these, rows are not paired by similarity at all.
inline constexpr std::size_t MOST_UNPAIRED_ROWS = 2'000;
// Changed pairs are re-checked against every other unpaired row only within these.
inline constexpr std::size_t MOST_RECHECKED_ROWS = 100;
inline constexpr std::size_t MOST_RECHECK_WORK = 1'000'000;

// The row events with removed and added rows that share most of their cells paired as changed
// rows, changed pairs that fit other rows better broken up, and rows that kept their row number
// paired last.
std::vector<RowEvent> pair_similar_rows(std::vector<RowEvent> events, const Sheet& left, const Sheet& right,
                                        std::span<const std::size_t> left_rows, std::span<const std::size_t> right_rows,
                                        std::optional<double> pairing_tolerance);

}  // namespace quorvel::comparison::document::spreadsheet
