/*
 * Holds the table of document formats and answers lookups from it. A lookup by format indexes the
 * table directly, which works because a compile-time check ties each row's place to its enum
 * value; lookups by name or extension scan the rows and return a pointer into the table, or null
 * when nothing matches. The table is constant and static, so the returned rows stay valid for the
 * whole run.
 */
#include "base/document/format_table.hpp"

#include <array>

namespace quorvel::comparison::document {

namespace {

using F = DocumentFormat;
using L = ProseLayout;
using P = Package;
using R = TextReader;

constexpr std::string_view EXCEL_WORKBOOK = "an Excel workbook";

// A new format needs its enum value and its row at the same place, and the array size raised. An
// extension should stand in one row only, since the scan returns the first row that has it.
constexpr std::array<DocumentFormatRow, 14> ROWS{{
    {F::Docx, "docx", "docx docm dotx dotm", "a Word document", L::WordProcessing, P::OfficeOpenXml, true, R::OfficeText},
    {F::Odt, "odt", "odt ott", "an OpenDocument text", L::WordProcessing, P::OpenDocument, false, R::OfficeText},
    {F::Pptx, "pptx", "pptx pptm potx potm ppsx ppsm", "a PowerPoint presentation", L::Presentation, P::OfficeOpenXml,
     true, R::OfficeText},
    {F::Odp, "odp", "odp otp", "an OpenDocument presentation", L::Presentation, P::OpenDocument, false, R::OfficeText},
    {F::Xlsx, "xlsx", "xlsx xltx xltm", EXCEL_WORKBOOK, L::Spreadsheet, P::OfficeOpenXml, true, R::WorkbookSheets},
    // Macro-enabled workbooks and add-ins are rows of their own: their readers tell them apart.
    {F::Xlsm, "xlsm", "xlsm", EXCEL_WORKBOOK, L::Spreadsheet, P::OfficeOpenXml, true, R::WorkbookSheets},
    {F::Xlam, "xlam", "xlam", EXCEL_WORKBOOK, L::Spreadsheet, P::OfficeOpenXml, true, R::WorkbookSheets},
    {F::Xlsb, "xlsb", "xlsb", EXCEL_WORKBOOK, L::Spreadsheet, P::OfficeOpenXml, true, R::WorkbookSheets},
    {F::Xls, "xls", "xls xla xlt", EXCEL_WORKBOOK, L::Spreadsheet, P::None, true, R::WorkbookSheets},
    {F::Ods, "ods", "ods ots", "an OpenDocument spreadsheet", L::Spreadsheet, P::OpenDocument, false, R::WorkbookSheets},
    {F::Numbers, "numbers", "numbers", "a Numbers spreadsheet", L::Spreadsheet, P::IWork, false, R::WorkbookSheets},
    {F::Pdf, "pdf", "pdf", "a PDF", L::Pages, P::None, false, R::Pdf},
    // The prose passes leave Word 97 text as it is extracted.
    {F::Doc, "doc", "doc dot", "a Word 97-2003 document", L::Other, P::None, true, R::Word97},
    {F::Rtf, "rtf", "rtf", "an RTF document", L::WordProcessing, P::None, false, R::Rtf},
}};

// Compares each row's enum value with its index while compiling, so a row inserted out of order
// stops the build instead of making lookups return the wrong format.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < ROWS.size(); ++i)
    if (static_cast<std::size_t>(ROWS[i].format) != i) return false;
  return true;
}
static_assert(rows_in_enum_order(), "a row's place is its format's value");

// Compares whole words, not substrings. For "ott" in "odt ott", the first blank is at 3, "odt"
// does not match, four characters are dropped, and the remaining "ott" matches.
bool has_extension(std::string_view extensions, std::string_view extension) {
  while (!extensions.empty()) {
    const std::size_t blank = extensions.find(' ');
    if (extensions.substr(0, blank) == extension) return true;
    // The last word has no blank after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (blank == std::string_view::npos) break;
    extensions.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

std::span<const DocumentFormatRow> document_format_rows() noexcept { return ROWS; }

const DocumentFormatRow& document_format_row(DocumentFormat format) noexcept {
  // The index is not range-checked, so the argument must be one of the declared enum values.
  return ROWS[static_cast<std::size_t>(format)];
}

// Compares only the canonical name, so "docm" finds nothing here although it is an extension of
// the docx row.
const DocumentFormatRow* find_document_format(std::string_view name) noexcept {
  for (const DocumentFormatRow& row : ROWS)
    if (row.name == name) return &row;
  return nullptr;
}

const DocumentFormatRow* document_format_of_extension(std::string_view extension) noexcept {
  if (extension.empty()) return nullptr;
  for (const DocumentFormatRow& row : ROWS)
    if (has_extension(row.extensions, extension)) return &row;
  return nullptr;
}

}  // namespace quorvel::comparison::document
