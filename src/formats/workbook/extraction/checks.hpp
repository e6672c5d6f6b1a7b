#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/errors/app_error.hpp"

// Checks a workbook passes before its cells are read, so that damaged or hostile files are
// refused with one sentence before a reader builds anything large for them.
namespace quorvel::comparison::document::workbook_text {

// Zipped workbooks: entry count, entries readable, declared cell data within 512 MiB.
std::expected<void, errors::AppError> validate_spreadsheet_container_entries(const std::filesystem::path& path,
                                                                            bool numbers);
// ods: no table's used block beyond 16,777,216 cells.
std::expected<void, errors::AppError> validate_ods_cell_extent(const std::filesystem::path& path);
// xlsx kinds: every XML part but the worksheets well-formed; the workbook part present.
std::expected<void, errors::AppError> check_package_parts(const std::filesystem::path& path,
                                                          std::string_view upper_extension);
// xls: a compound file that opens, a workbook stream within 512 MiB, sheets within the xls grid.
std::expected<void, errors::AppError> check_compound_workbook(const std::filesystem::path& path);

// The record pre-scan of an xls workbook stream: no sheet's cells or formulas span more than an
// xls sheet's 65,536 rows by 256 columns.
std::expected<void, errors::AppError> scan_sheet_boxes(std::string_view stream);

}  // namespace quorvel::comparison::document::workbook_text
