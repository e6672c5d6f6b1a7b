#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/spreadsheet/model.hpp"
#include "core/text_rules/text_rules.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

struct SheetsRead {
  std::vector<Sheet> sheets;
  // One line per sheet-text line: its compared form, or nothing when it takes no part. Left empty
  // when no rule or switch acts (`as_written`): the lines are then the sheet text's own, which
  // `written_lines` gives once the sheets are no longer held.
  std::string compared_text;
  bool as_written = false;
};

// Each line of the sheet text ended by a line feed.
std::string written_lines(std::string_view text);

// Whether the comparison was canceled; called from the reading thread.
using CancelledCheck = std::function<bool()>;

// The sheets of one side's sheet text, with every cell's and row's compared form under the rules.
// Cells borrow the text, which must outlive the sheets.
std::expected<SheetsRead, errors::AppError> read(std::string_view text, const text_rules::TextRules& rules,
                                                 bool compare_formulas, const CancelledCheck& cancelled);

}  // namespace quorvel::comparison::document::spreadsheet
