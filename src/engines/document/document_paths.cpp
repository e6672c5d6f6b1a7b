#include "engines/document/document_paths.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "detection/recognition/file_name.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

namespace {

constexpr std::size_t PDF_PROBE_SIZE = 1'024;
constexpr std::string_view PDF_MARK = "%PDF-";

constexpr std::array<std::string_view, 7> WORKBOOK_KINDS = {"numbers", "xlsx", "xlsm", "xlam", "xlsb", "xls", "ods"};
// Template and add-in extensions read as the format they belong to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> WORKBOOK_ALIASES = {{
    {"xlt", "xls"},
    {"xla", "xls"},
    {"xltx", "xlsx"},
    {"xltm", "xlsx"},
    {"ots", "ods"},
}};

}  // namespace

bool is_spreadsheet_kind(std::string_view extension) {
  std::string kind = encodings::ascii_lower(extension);
  for (const auto& [alias, format] : WORKBOOK_ALIASES) {
    if (kind == alias) kind = format;
  }
  for (std::string_view workbook : WORKBOOK_KINDS) {
    if (kind == workbook) return true;
  }
  return false;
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
