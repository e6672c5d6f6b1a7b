#pragma once

#include <atomic>
#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/domain/spreadsheet_rows.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

// The comparison of two workbooks' sheet texts: one line comparison result for the whole
// workbook, and one record per sheet pair or one-sided sheet, in pairing order.
struct SheetComparison {
  domain::TextComparisonResult result;
  std::vector<domain::SpreadsheetSheetRows> sheets;
};

// Compares two sheet texts under the options (their switches, ignore rules, number tolerance and
// sheet keys); `compare_formulas` when both workbooks write formulas in one dialect. Polls
// `cancel`; a canceled comparison is "Comparison canceled".
std::expected<SheetComparison, errors::AppError> compare(std::string_view left_text, std::string_view right_text,
                                                         const domain::TextCompareOptions& options,
                                                         bool compare_formulas, const std::atomic<bool>& cancel);

}  // namespace quorvel::comparison::document::spreadsheet
