/*
 * Reads and writes the line form of a workbook: sheet headers, cell values, formulas, comments and
 * links, each cell line led by its reference. The full parser returns the texts unescaped, while
 * the key parser returns the kind and cell alone and must agree with it on every line. Rows count
 * from 1 in parsed results, columns from 0, and the reference writer takes both from 0. The last
 * functions sort file extensions into workbook formats, delimited kinds and formula dialects.
 */
#include "formats/workbook/sheet_text/sheet_text.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "base/document/format_table.hpp"
#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::sheet_text {

namespace {

constexpr std::string_view SHEET_PREFIX = "[sheet=";


// A key that reads as a reference and is written as the writers write one: A to Z and digits.
std::optional<CellReference> written_reference(std::string_view key) {
  // parse_cell_reference alone would also take "a1" and "A+1"; this check keeps such keys from
  // counting as cell lines.
  for (char c : key) {
    if (!(c >= 'A' && c <= 'Z') && !encodings::is_ascii_digit(c)) return std::nullopt;
  }
  return parse_cell_reference(key);
}


}  // namespace

void append_escaped_spreadsheet_text(std::string& out, std::string_view text) {
  // Start of the run not copied yet: text is appended run by run, when an escape interrupts it and
  // once more at the end.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    char escape = 0;
    switch (c) {
      case '\t': escape = 't'; break;
      case '\n': escape = 'n'; break;
      case '\r': escape = 'r'; break;
      case '\\': escape = '\\'; break;
      default: continue;
    }
    out.append(text.substr(plain, i - plain));
    out.push_back('\\');
    out.push_back(escape);
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

std::string unescape_spreadsheet_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      default:
        // An unknown pair keeps both characters, so "\q" stays "\q".
        out.push_back('\\');
        out.push_back(next);
        break;
    }
    // Steps over the second character too; otherwise the second backslash of an escaped pair could
    // start an escape of its own.
    ++i;
  }
  return out;
}

std::optional<CellReference> parse_cell_reference(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && encodings::is_ascii_letter(text[letters])) ++letters;
  // Both parts are required: "1" has no letters and "A" has no row.
  if (letters == 0 || letters == text.size()) return std::nullopt;
  std::string_view digits = text.substr(letters);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!encodings::is_ascii_digit(c)) return std::nullopt;
  }
  std::uint64_t row = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  // A row beyond 64 bits fails here as a range error, and row 0 is refused because rows count from
  // 1.
  if (error != std::errc{} || end != digits.data() + digits.size() || row == 0) return std::nullopt;
  std::uint64_t column = 0;
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  // Thirteen letters stay far below the limit ("ZZZZZZZZZZZZZ" is about 2.6e18): only longer
  // names are checked, a division a letter.
  constexpr std::size_t SAFE_LETTERS = 13;
  for (std::size_t i = 0; i < letters; ++i) {
    // Setting bit 0x20 folds capitals to small letters, so "A" and "a" both give 1 and "Z" gives
    // 26.
    const auto letter = static_cast<std::uint64_t>((text[i] | 0x20) - 'a' + 1);
    if (letters > SAFE_LETTERS && column > (MAX - letter) / 26) return std::nullopt;
    column = column * 26 + letter;
  }
  // At least one letter was read, so the column is 1 or more and the subtraction cannot wrap: "AA"
  // is 1 * 26 + 1 = 27, index 26.
  return CellReference{row, column - 1};
}

std::optional<SpreadsheetLine> parse_spreadsheet_line(std::string_view line) {
  // Headers are tested first because their prefix holds a "=" itself. The last "]" closes the
  // name, so "[sheet=a]b]" names "a]b".
  if (line.size() >= SHEET_PREFIX.size() + 1 && line.starts_with(SHEET_PREFIX) && line.ends_with(']')) {
    return SheetLine{unescape_spreadsheet_text(line.substr(SHEET_PREFIX.size(), line.size() - SHEET_PREFIX.size() - 1))};
  }
  // The first "=" ends the key; later ones belong to the payload, as in "A1=x=y" with the value
  // "x=y".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(0, equals);
  const std::string_view payload = line.substr(equals + 1);
  if (const auto reference = written_reference(key)) {
    return ValueLine{unescape_spreadsheet_text(payload), key, reference->row, reference->column};
  }
  if (key.empty()) return std::nullopt;
  const char mark = key.back();
  if (mark != ':' && mark != '#' && mark != '@') return std::nullopt;
  const auto reference = written_reference(key.substr(0, key.size() - 1));
  if (!reference) return std::nullopt;
  if (mark == ':') {
    // The "=" of the line was spent as the separator, so the formula gets one back: "A1:=SUM(B1)"
    // yields "=SUM(B1)".
    std::string text = "=";
    text += unescape_spreadsheet_text(payload);
    return FormulaLine{std::move(text), reference->row, reference->column};
  }
  return NoteLine{unescape_spreadsheet_text(payload), reference->row, reference->column,
                  mark == '#' ? CellNoteKind::Comment : CellNoteKind::Link};
}

std::optional<LeadingReference> leading_written_reference(std::string_view line) noexcept {
  // Up to thirteen letters and nineteen digits, a reference never overflows: longer ones are left
  // to the general reading.
  constexpr std::size_t MOST_LETTERS = 13;
  constexpr std::size_t MOST_DIGITS = 19;
  const std::size_t size = line.size();
  std::size_t i = 0;
  std::uint64_t column = 0;
  // The bound lets a fourteenth letter in, so that a name too long is told apart from one of
  // exactly thirteen; the digit loop below does the same with a twentieth digit.
  for (; i < size && i <= MOST_LETTERS && line[i] >= 'A' && line[i] <= 'Z'; ++i)
    column = column * 26 + static_cast<std::uint64_t>(line[i] - 'A' + 1);
  if (i == 0 || i > MOST_LETTERS) return std::nullopt;
  const std::size_t digits = i;
  std::uint64_t row = 0;
  for (; i < size && i - digits <= MOST_DIGITS && encodings::is_ascii_digit(line[i]); ++i)
    row = row * 10 + static_cast<std::uint64_t>(line[i] - '0');
  // Twenty digits may still be a valid row, so none here means undecided and not invalid.
  if (i == digits || i - digits > MOST_DIGITS || row == 0) return std::nullopt;
  return LeadingReference{CellReference{row, column - 1}, i};
}

std::optional<LineKey> parse_spreadsheet_line_key(std::string_view line) {
  // Usual lines are settled in this block without searching for "="; whatever it does not
  // recognise falls through to the same steps as parse_spreadsheet_line.
  if (const auto lead = leading_written_reference(line); lead && lead->length < line.size()) {
    const std::size_t at = lead->length;
    const char mark = line[at];
    const CellReference& reference = lead->reference;
    if (mark == '=') return LineKey{LineKey::Kind::Value, reference.row, reference.column};
    // The mark counts when "=" follows at once, since the key ends at the first "=": "A1:x=1" has
    // the key "A1:x" and is no formula.
    if ((mark == ':' || mark == '#' || mark == '@') && at + 1 < line.size() && line[at + 1] == '=') {
      const LineKey::Kind kind = mark == ':' ? LineKey::Kind::Formula : mark == '#' ? LineKey::Kind::Comment : LineKey::Kind::Link;
      return LineKey{kind, reference.row, reference.column};
    }
  }
  // The default key is a sheet with row 0, which no cell line can have.
  if (line.size() >= SHEET_PREFIX.size() + 1 && line.starts_with(SHEET_PREFIX) && line.ends_with(']')) return LineKey{};
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(0, equals);
  if (const auto reference = written_reference(key)) return LineKey{LineKey::Kind::Value, reference->row, reference->column};
  if (key.empty()) return std::nullopt;
  const char mark = key.back();
  if (mark != ':' && mark != '#' && mark != '@') return std::nullopt;
  const auto reference = written_reference(key.substr(0, key.size() - 1));
  if (!reference) return std::nullopt;
  const LineKey::Kind kind = mark == ':' ? LineKey::Kind::Formula : mark == '#' ? LineKey::Kind::Comment : LineKey::Kind::Link;
  return LineKey{kind, reference->row, reference->column};
}

void push_column_name(std::string& out, std::uint64_t column) {
  // The largest 64-bit column takes 14 letters, so 16 places are enough.
  std::array<char, 16> letters{};
  std::size_t start = letters.size();
  std::uint64_t n = column;
  while (true) {
    letters[--start] = static_cast<char>('A' + n % 26);
    if (n < 26) break;
    // Letters have no zero, hence the extra 1 taken off at each step: 702 gives "A" and leaves 26,
    // which gives "A" and leaves 0, the last "A". The check above stops before this could go below
    // zero.
    n = n / 26 - 1;
  }
  out.append(letters.data() + start, letters.size() - start);
}

void push_cell_reference(std::string& out, std::uint64_t column, std::uint64_t row) {
  push_column_name(out, column);
  std::array<char, 24> digits{};
  // Row 2^64 - 1 counted from 0 has no row number of its own; it stays at the largest.
  const std::uint64_t written = row == std::numeric_limits<std::uint64_t>::max() ? row : row + 1;
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), written);
  out.append(digits.data(), end);
}

std::string without_text_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    // The line feed stays with its piece, so line ends and blank lines come out as they went in.
    const std::size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view piece = text.substr(0, length);
    text.remove_prefix(length);
    const std::size_t mark = piece.find("='");
    // The text before the first "='" must be a bare reference. "A1:='x" fails on its colon and
    // "A1=x='y" on its earlier "=", so both are copied whole. One apostrophe is dropped, which
    // turns "A2=''x" into "A2='x".
    if (mark != std::string_view::npos && written_reference(piece.substr(0, mark))) {
      out.append(piece.substr(0, mark + 1));
      out.append(piece.substr(mark + 2));
    } else {
      out.append(piece);
    }
  }
  return out;
}

std::optional<DocumentFormat> workbook_document_format(std::string_view extension) {
  const DocumentFormatRow* row = document_format_of_extension(encodings::ascii_lower(extension));
  // A known extension is not enough: the row must also have the spreadsheet layout.
  if (!row || row->layout != ProseLayout::Spreadsheet) return std::nullopt;
  return row->format;
}

std::optional<std::string_view> workbook_format(std::string_view extension) {
  const auto format = workbook_document_format(extension);
  if (!format) return std::nullopt;
  return format_name(*format);
}

std::optional<DelimitedKind> delimited_kind(std::string_view extension) {
  const std::string lower = encodings::ascii_lower(extension);
  for (const auto& [name, kind] : DELIMITED_EXTENSIONS) {
    if (lower == name) return kind;
  }
  return std::nullopt;
}

bool compares_cells(std::string_view extension) {
  return workbook_format(extension).has_value() || delimited_kind(extension).has_value();
}

std::optional<std::string_view> formula_dialect(std::string_view extension, std::span<const std::string> notes) {
  for (const std::string& note : notes) {
    // This note marks cells read from bare worksheets, and it overrides whatever the extension
    // says.
    if (note == MISSING_WORKBOOK_STRUCTURE_NOTE) return std::nullopt;
  }
  const auto format = workbook_format(extension);
  if (!format) return std::nullopt;
  // Names are canonical by now, so an alias such as "ots" arrives here as "ods".
  if (*format == "xls" || *format == "ods" || *format == "xlsb") return format;
  if (*format == "xlsx" || *format == "xlsm" || *format == "xlam") return "xlsx";
  return std::nullopt;
}

}  // namespace quorvel::comparison::document::sheet_text
