#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/document/extraction.hpp"
#include "base/document/extracted_document.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::document {

// A CSV or TSV file read against one sheet of a workbook: both as sheet text of that sheet.
struct DelimitedWorkbookPair {
  ExtractedDocument delimited;
  ExtractedDocument workbook;
  std::vector<std::string> sheet_names;
  std::string compared_sheet;
};

std::expected<DelimitedWorkbookPair, errors::AppError> extract_delimited_workbook_pair(
    const std::filesystem::path& delimited, const std::filesystem::path& workbook,
    const std::optional<std::string>& sheet, const CancelCheck& cancelled);

// The delimited file as sheet text of one sheet: records by row, non-empty fields by column.
std::expected<std::string, errors::AppError> extract_delimited_values(const std::filesystem::path& path,
                                                                      std::string_view sheet_name,
                                                                      const CancelCheck& cancelled,
                                                                      char* chosen_delimiter = nullptr);

}  // namespace quorvel::comparison::document
