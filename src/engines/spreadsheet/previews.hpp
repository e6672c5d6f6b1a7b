#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "engines/spreadsheet/changed_cells.hpp"
#include "engines/spreadsheet/model.hpp"
#include "formats/domain/spreadsheet_rows.hpp"

namespace quorvel::comparison::document::spreadsheet {

inline constexpr std::size_t PREVIEW_CHARACTERS = 300;
inline constexpr std::size_t CELL_WINDOW_CHARACTERS = 80;
inline constexpr std::size_t CONTEXT_CHARACTERS = 20;

// The other row a preview is compared with, and the columns it shows.
struct PreviewComparison {
  std::span<const std::size_t> columns;
  const Row& other;
};

// A row as "B7: 12.5 · C7: Paid": every cell with something to show, or, compared with another
// row, the listed columns with windows around the first difference and changed notes.
std::string row_preview(const Row& row, const std::optional<PreviewComparison>& comparison, bool compare_formulas);

// The preview of a changed row: its changed comments or links alone when only they changed.
std::string changed_row_preview(ChangeClass kind, std::span<const std::size_t> columns, bool compare_formulas,
                                const Row& row, const Row& other);

// A sheet present on one side only: one difference for the sheet and one per compared row.
domain::SpreadsheetSheetRows one_sided(const Sheet& sheet, bool added, std::uint64_t insert_line, bool compare_formulas,
                                       DifferenceTally& tally);

}  // namespace quorvel::comparison::document::spreadsheet
