#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "engines/spreadsheet/keyed_rows.hpp"
#include "engines/spreadsheet/model.hpp"
#include "formats/domain/spreadsheet_rows.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

struct RowOptions {
  bool compare_formulas = false;
  std::optional<double> number_tolerance;
};

// A changed row's summary lists at most this many cell references.
inline constexpr std::size_t LISTED_CELLS = 8;

// The rows of a sheet compared on both sides: paired by key columns or by content, each
// difference reported into the tally with its row record.
std::expected<domain::SpreadsheetSheetRows, errors::AppError> compare_rows(const Sheet& left, const Sheet& right,
                                                                           const std::optional<SheetKeys>& keys,
                                                                           const RowOptions& options,
                                                                           DifferenceTally& tally, SideWarnings& warnings,
                                                                           const std::atomic<bool>& cancel);

// The 1-based line after which a row inserted at a compared-row position belongs.
std::size_t boundary_line(const Sheet& sheet, std::span<const std::size_t> rows, std::size_t insert_at);

}  // namespace quorvel::comparison::document::spreadsheet
