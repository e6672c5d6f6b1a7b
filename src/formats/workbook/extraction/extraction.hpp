#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook/extraction/sheet_writer.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document::workbook_text {

inline constexpr std::string_view STORED_VALUES_NOTE =
    "Spreadsheet comparison uses stored cell values; formulas, formatting, charts, macros, and layout are not "
    "compared";

struct WorkbookText {
  std::string text;  // the sheet text
  std::string format;  // the extension, upper-cased
  std::vector<std::string> notes;
};

// The reading of a package's worksheet parts when it lacks the workbook structure (the office
// module's), and of Numbers files; absent ones leave those roads closed.
using WorksheetPartsReader =
    std::function<std::expected<std::string, errors::AppError>(const std::filesystem::path&, std::string_view,
                                                               const CancelCheck&)>;
using NumbersReader = std::function<std::expected<std::string, errors::AppError>(const std::filesystem::path&)>;

struct OtherRoads {
  WorksheetPartsReader worksheet_parts;
  NumbersReader numbers;
};

// One workbook's sheet text and notes; `extension` (lower case) picks the road.
std::expected<WorkbookText, errors::AppError> extract_spreadsheet_cancellable(const std::filesystem::path& path,
                                                                             std::string_view extension,
                                                                             const CancelCheck& cancelled,
                                                                             const OtherRoads& roads = {});

// A reader's failure description in words a user can read.
std::string plain_sheet_error(std::string_view description);

// A sheet name between double quotes with its special characters escaped.
std::string quoted_sheet_name(std::string_view name);

}  // namespace quorvel::comparison::document::workbook_text
