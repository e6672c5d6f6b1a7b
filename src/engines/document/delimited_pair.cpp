/*
 * Turns a delimited text file and a workbook into two texts of the same shape, a sheet header
 * followed by lines such as B2=value, so that they can be compared line by line. The workbook is
 * read first because the name of the chosen sheet goes into the header of the delimited text. The
 * delimited values are then rewritten to the workbook's stored form, with the delimiter found
 * while reading. Read failures and cancellation come back as errors, while choices such as the
 * sheet used become notes.
 */
#include "engines/document/delimited_pair.hpp"

#include "formats/csv/delimiter.hpp"
#include "formats/csv/record_reader.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "formats/workbook/extraction/extraction.hpp"
#include "formats/workbook/extraction/stored_values.hpp"
#include "base/errors/cancelled_error.hpp"
#include "base/file_io/file.hpp"
#include "detection/sources/decode_detected.hpp"

namespace quorvel::comparison::document {

namespace delimited_detail {

constexpr std::uint64_t DELIMITED_LIMIT = 134'217'728;
constexpr std::size_t CANCEL_EVERY = 4'096;

// The text includes the header line, so a piece can be compared as it stands.
struct SheetPiece {
  std::string name;
  std::string text;
};

// The workbook's sheet text cut into its sheets, each with its header line.
std::vector<SheetPiece> sheets_of(std::string_view text) {
  std::vector<SheetPiece> sheets;
  std::vector<std::string_view> loose;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Eight characters are the shortest header, "[sheet=]", with an empty name. For "[sheet=Data]"
    // the name is the 4 characters from position 7. It is unescaped, while the text keeps the
    // header as written.
    if (line.size() >= 8 && line.starts_with("[sheet=") && line.ends_with(']')) {
      sheets.push_back({sheet_text::unescape_spreadsheet_text(line.substr(7, line.size() - 8)), std::string(line) + "\n"});
      continue;
    }
    if (!sheets.empty()) {
      if (!line.empty()) sheets.back().text.append(line).push_back('\n');
      continue;
    }
    // Before any header: only lines keyed like cells.
    const std::string_view key = line.substr(0, line.find('='));
    // A key counts as a cell when capital letters are followed by a row number without a leading
    // zero: B12=x is kept, while b12=x and B0=x are dropped.
    std::size_t letters = 0;
    while (letters < key.size() && key[letters] >= 'A' && key[letters] <= 'Z') ++letters;
    const std::string_view digits = key.substr(letters);
    const bool cell = letters > 0 && !digits.empty() && digits.front() != '0' &&
                      digits.find_first_not_of("0123456789") == std::string_view::npos &&
                      line.find('=') != std::string_view::npos;
    if (cell) loose.push_back(line);
  }
  // Loose cells matter when the text has no header at all. Once a header is found, lines before it
  // are left out.
  if (sheets.empty() && !loose.empty()) {
    SheetPiece sheet{"Sheet1", "[sheet=Sheet1]\n"};
    for (std::string_view line : loose) sheet.text.append(line).push_back('\n');
    sheets.push_back(std::move(sheet));
  }
  return sheets;
}

}  // namespace delimited_detail

// Writes the non-empty fields of the file as cell lines under the given sheet name. If chosen is
// not null it receives the delimiter, and it is set before parsing starts, so also when parsing
// then fails.
std::expected<std::string, errors::AppError> extract_delimited_values(const std::filesystem::path& path,
                                                                      std::string_view sheet_name,
                                                                      const CancelCheck& cancelled, char* chosen) {
  using namespace delimited_detail;
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(file.error()));
  auto size = file->size();
  if (!size) return std::unexpected(errors::AppError::io(size.error()));
  // Checked before reading, so a file over the limit is refused without being loaded.
  if (*size > DELIMITED_LIMIT) {
    return std::unexpected(errors::AppError::for_source(errors::AppError::file_too_large(std::nullopt, DELIMITED_LIMIT, false),
                                                        path.string(), std::nullopt));
  }
  auto bytes = file->read_rest(DELIMITED_LIMIT);
  if (!bytes) return std::unexpected(errors::AppError::io(bytes.error()));
  auto decoded = sources::decode_detected(*bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  std::string_view text = decoded->text;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  char delimiter = ',';
  // The extension settles the tab case without sniffing. For other files the comma stays when
  // sniffing finds nothing.
  if (sheet_text::delimited_kind(path_extension(path)) == sheet_text::DelimitedKind::Tsv) {
    delimiter = '\t';
  } else if (const auto sniffed = csv::sniff_delimiter(text)) {
    delimiter = *sniffed;
  }
  // Moves past the separator hint, so that it does not become row 1 and shift the row numbers.
  // This comes after the sniffing, which still sees the hint.
  if (const auto hint = csv::separator_hint(text)) text = hint->second;
  if (chosen) *chosen = delimiter;

  std::string out = "[sheet=";
  sheet_text::append_escaped_spreadsheet_text(out, sheet_name);
  out += "]\n";
  // Blank lines come as records of one empty field, so every line keeps its row number.
  csv::RecordReader reader(text, csv::ReaderOptions{delimiter, '"', false, true});
  std::uint64_t row = 0;
  for (std::size_t count = 0;; ++count) {
    // The count starts at 0, so cancellation is also checked before the first record and then once
    // per 4,096 records.
    if (count % CANCEL_EVERY == 0 && cancelled && cancelled()) return std::unexpected(errors::cancelled_error());
    auto record = reader.next();
    if (!record) {
      return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::InvalidCsv,
                                                         document_name(path) + ": " + record.error().message));
    }
    if (!*record) break;
    ++row;
    for (std::size_t column = 0; column < (*record)->size(); ++column) {
      const std::string& field = (**record)[column];
      // Empty fields write no line but still take up their column, so the record ",x" in row 2
      // gives just B2=x.
      if (field.empty()) continue;
      sheet_text::push_column_name(out, column);
      out += std::to_string(row);
      out += '=';
      std::string uniform;
      uniform.reserve(field.size());
      for (std::size_t i = 0; i < field.size(); ++i) {
        // Turns a lone carriage return, or one with a line feed, into a single line feed, so cells
        // that differ only in line endings compare as equal.
        if (field[i] == '\r') {
          uniform += '\n';
          if (i + 1 < field.size() && field[i + 1] == '\n') ++i;
        } else {
          uniform += field[i];
        }
      }
      sheet_text::append_escaped_spreadsheet_text(out, uniform);
      out += '\n';
    }
    // Checked after each record, so the text can pass the limit by one record at most before the
    // call fails.
    if (out.size() > workbook_text::SHEET_TEXT_LIMIT) {
      return std::unexpected(errors::AppError::native(std::string(workbook_text::SHEET_TEXT_LIMIT_MESSAGE)));
    }
  }
  return out;
}

// Picks the sheet by exact name and falls back to the first one. The sheet names are returned in
// workbook order along with the name of the sheet compared.
std::expected<DelimitedWorkbookPair, errors::AppError> extract_delimited_workbook_pair(
    const std::filesystem::path& delimited, const std::filesystem::path& workbook,
    const std::optional<std::string>& sheet, const CancelCheck& cancelled) {
  using namespace delimited_detail;
  auto book = extract_limited(workbook, std::nullopt, std::nullopt, cancelled);
  if (!book) return std::unexpected(std::move(book.error()));
  std::vector<SheetPiece> sheets = sheets_of(book->text);
  DelimitedWorkbookPair pair;
  for (const SheetPiece& piece : sheets) pair.sheet_names.push_back(piece.name);
  const SheetPiece* chosen = sheets.empty() ? nullptr : &sheets.front();
  if (sheet) {
    for (const SheetPiece& piece : sheets) {
      if (piece.name == *sheet) {
        chosen = &piece;
        break;
      }
    }
  }
  // Stands in for a workbook without sheets. It is declared at this level because chosen may point
  // to it until the end.
  const SheetPiece empty{"Sheet1", "[sheet=Sheet1]\n"};
  if (!chosen) chosen = &empty;
  pair.compared_sheet = chosen->name;
  const std::string book_name = document_name(workbook);
  const std::string file_name = document_name(delimited);
  std::vector<std::string> notes = std::move(book->notes);
  if (sheet && *sheet != chosen->name) {
    notes.push_back(book_name + " has no sheet named " + workbook_text::quoted_sheet_name(*sheet) + ", so " + file_name +
                    " is compared with its first sheet, " + workbook_text::quoted_sheet_name(chosen->name));
  } else if (sheets.size() > 1) {
    notes.push_back(file_name + " is compared with the sheet " + workbook_text::quoted_sheet_name(chosen->name) + " of " +
                    book_name + "; its other sheets are not compared");
  }
  char delimiter = ',';
  // Passing the chosen name gives both texts the same header line, and the delimiter comes back
  // for the rewriting below.
  auto values = extract_delimited_values(delimited, chosen->name, cancelled, &delimiter);
  if (!values) return std::unexpected(std::move(values.error()));
  auto stored = workbook_text::as_stored_values(*values, chosen->text, delimiter);
  if (stored.rewritten != 0) {
    notes.push_back(file_name + " has " + std::to_string(stored.rewritten) + (stored.rewritten == 1 ? " value" : " values") +
                    " written with number, percent, currency, or date formatting, compared as " + book_name +
                    " stores them");
  }
  std::string extension = path_extension(delimited);
  // Changes the letters a to z alone and leaves other bytes as they are, whatever the locale: csv
  // becomes CSV.
  for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  pair.delimited.text = std::move(stored.text);
  pair.delimited.format_label = extension;
  pair.workbook.text = sheet_text::without_text_marks(chosen->text);
  pair.workbook.format_label = book->format_label;
  pair.workbook.notes = std::move(notes);
  return pair;
}

}  // namespace quorvel::comparison::document
