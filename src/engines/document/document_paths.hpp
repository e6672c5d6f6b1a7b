#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::comparison::document {

// Whether an extension names a spreadsheet workbook: xlsx, xlsm, xlam, xlsb, xls, ods or
// numbers, letter case aside, and the template and add-in names that stand for them (xltx,
// xltm, xlt, xla, ots).
bool is_spreadsheet_kind(std::string_view extension);

// Whether the path's file name has the extension csv or tsv, in any letter case.
bool is_delimited_text_path(const std::filesystem::path& path);

// Whether the path's file name has a workbook's extension.
bool is_workbook_path(const std::filesystem::path& path);

// Whether the first 1,024 bytes of the file hold "%PDF-"; false when it cannot be read.
bool is_pdf_file(const std::filesystem::path& path);

}  // namespace quorvel::comparison::document
