#include "engines/document/document_paths.hpp"

#include <optional>
#include <string>

#include "base/document/format_table.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "detection/recognition/file_name.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::size_t PDF_PROBE_SIZE = 1'024;
constexpr std::string_view PDF_MARK = "%PDF-";

}  // namespace

bool is_spreadsheet_kind(std::string_view extension) {
  const DocumentFormatRow* row = document_format_of_extension(encodings::ascii_lower(extension));
  return row && row->layout == ProseLayout::Spreadsheet;
}

// Lower-casing by ASCII is enough: no character outside ASCII lower-cases into the letters of
// these extensions.
bool is_delimited_text_path(const std::filesystem::path& path) {
  const auto extension = detection::lower_extension(path);
  return extension && sheet_text::delimited_kind(*extension).has_value();
}

bool is_workbook_path(const std::filesystem::path& path) {
  const auto extension = detection::lower_extension(path);
  return extension && is_spreadsheet_kind(*extension);
}

bool is_pdf_file(const std::filesystem::path& path) {
  const auto head = file_io::leading_bytes(path, PDF_PROBE_SIZE);
  return head && head->find(PDF_MARK) != std::string::npos;
}

}  // namespace quorvel::comparison::document
