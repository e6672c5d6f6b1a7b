#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/document/format_table.hpp"

// The sheet text: every workbook becomes lines of this one plain form before it is compared,
// and every reader of workbooks reads only this form back.
namespace quorvel::comparison::document::sheet_text {

// A comment sorts before a link of the same cell.
enum class CellNoteKind : std::uint8_t { Comment, Link };

struct SheetLine {
  std::string name;
};
struct ValueLine {
  std::string value;           // apostrophe mark kept
  std::string_view reference;  // as written before "=", a view into the parsed line
  std::uint64_t row = 0;       // from 1
  std::uint64_t column = 0;    // from 0
};
struct FormulaLine {
  std::string text;  // "=" and the formula
  std::uint64_t row = 0;
  std::uint64_t column = 0;
};
struct NoteLine {
  std::string text;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  CellNoteKind kind = CellNoteKind::Comment;
};
using SpreadsheetLine = std::variant<SheetLine, ValueLine, FormulaLine, NoteLine>;

struct CellReference {
  std::uint64_t row = 0;     // from 1
  std::uint64_t column = 0;  // from 0
  friend bool operator==(const CellReference&, const CellReference&) = default;
};

// Tab, line feed, carriage return and backslash become two-character escapes.
void append_escaped_spreadsheet_text(std::string& out, std::string_view text);
std::string unescape_spreadsheet_text(std::string_view text);

// One line without its line feed; none for a line of no known kind.
std::optional<SpreadsheetLine> parse_spreadsheet_line(std::string_view line);
std::optional<CellReference> parse_cell_reference(std::string_view text);

// A line's kind and cell as `parse_spreadsheet_line` reads them, without its texts: for readers
// that look at the text again only for the cells they keep.
struct LineKey {
  enum class Kind : std::uint8_t { Sheet, Value, Formula, Comment, Link };
  Kind kind = Kind::Sheet;
  std::uint64_t row = 0;     // from 1; 0 for a sheet line
  std::uint64_t column = 0;  // from 0
};
std::optional<LineKey> parse_spreadsheet_line_key(std::string_view line);

// The cell reference that starts a line as the writers write one (capital letters, then the row's
// digits), with its length: read in one walk, for readers of a million lines. None for any other
// start, which the general readings above still read as they do.
struct LeadingReference {
  CellReference reference;
  std::size_t length = 0;
};
std::optional<LeadingReference> leading_written_reference(std::string_view line) noexcept;

void push_column_name(std::string& out, std::uint64_t column);
// Row and column from 0; the row is written from 1.
void push_cell_reference(std::string& out, std::uint64_t column, std::uint64_t row);

// The apostrophe text mark removed from every Value line.
std::string without_text_marks(std::string_view text);

// The workbook format of an extension (aliases and letter case folded), or none.
std::optional<DocumentFormat> workbook_document_format(std::string_view extension);
// The same format by its canonical name.
std::optional<std::string_view> workbook_format(std::string_view extension);
// The delimited text kinds read as one sheet.
enum class DelimitedKind { Csv, Tsv };
// The extensions of delimited text, the one place they are named: the file-name detection reads
// them too.
inline constexpr std::array<std::pair<std::string_view, DelimitedKind>, 2> DELIMITED_EXTENSIONS = {{
    {"csv", DelimitedKind::Csv},
    {"tsv", DelimitedKind::Tsv},
}};
// The delimited kind an extension names (csv or tsv, letter case aside), or none.
std::optional<DelimitedKind> delimited_kind(std::string_view extension);
// A workbook kind, or csv or tsv.
bool compares_cells(std::string_view extension);

constexpr std::string_view MISSING_WORKBOOK_STRUCTURE_NOTE =
    "This file lacks the workbook structure Excel writes, so values were read from its worksheets directly and "
    "sheets are named by their file order";

// "xlsx", "xlsb", "xls", "ods" or none; none too when the cells were read from bare worksheet parts.
std::optional<std::string_view> formula_dialect(std::string_view extension, std::span<const std::string> notes);

}  // namespace quorvel::comparison::document::sheet_text
