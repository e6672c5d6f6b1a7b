/*
 * Turns a Numbers file into the sheet text used for comparison, one line per filled cell under a
 * heading for each table. The file is checked for size and read whole, the extraction call returns
 * its tables and, where it can, the sheet layout, and the answer is then checked, named and
 * written out. Table names come from the heading lines of the answer's text, joined with sheet
 * names when the layout fits. Cell values are normalized on the way so that dates and long
 * decimals have one form.
 */
#include "formats/workbook/extraction/numbers_values.hpp"

#include <charconv>
#include <cmath>

#include "formats/workbook/sheet_text/cell_text.hpp"
#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "base/encodings/white_space.hpp"
#include "base/file_io/file.hpp"

namespace quorvel::comparison::document {

namespace {

// 128 MB. The length is tested after each cell is added, so the text can pass this by one cell
// before it is refused.
constexpr std::size_t SHEET_TEXT_LIMIT = 134'217'728;

errors::AppError numbers_failure(std::string text) { return errors::AppError::native(std::move(text)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// DATE: four digits, "-", two, "-", two, "T", two ":" two ":" two, "Z".
bool is_numbers_date(std::string_view t) {
  // Fixing the length first lets the loop judge each character by its position alone. Only the
  // shape is tested, not whether month, day or hour is in range.
  if (t.size() != 20) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (i) {
      case 4: case 7: if (c != '-') return false; break;
      case 10: if (c != 'T') return false; break;
      case 13: case 16: if (c != ':') return false; break;
      case 19: if (c != 'Z') return false; break;
      default: if (!is_digit(c)) return false;
    }
  }
  return true;
}

// NUMBER: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_plain_number(std::string_view t) {
  std::size_t at = 0;
  if (at < t.size() && t[at] == '-') ++at;
  if (at >= t.size() || !is_digit(t[at])) return false;
  // A leading zero must stand alone: for "007.5" the scan stops at the second zero, which is
  // neither a point nor an exponent, and the final length check refuses it.
  if (t[at] == '0') {
    ++at;
  } else {
    while (at < t.size() && is_digit(t[at])) ++at;
  }
  if (at < t.size() && t[at] == '.') {
    ++at;
    if (at >= t.size() || !is_digit(t[at])) return false;
    while (at < t.size() && is_digit(t[at])) ++at;
  }
  if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
    ++at;
    if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
    if (at >= t.size() || !is_digit(t[at])) return false;
    while (at < t.size() && is_digit(t[at])) ++at;
  }
  return at == t.size();
}

}  // namespace

// Plain integers are turned away, so a long number such as an account code keeps all its digits
// instead of being rounded to a double. Values out of range, such as 1e999, also give nothing.
std::optional<double> number_like_text(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos || !is_plain_number(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string numbers_cell_text(std::string_view text) {
  if (is_numbers_date(text)) {
    const std::string_view date = text.substr(0, 10);
    const std::string_view clock = text.substr(11, 8);
    // Midnight is taken to mean a date without a time: 2024-03-15T00:00:00Z becomes 2024-03-15,
    // while 10:30 on that day becomes 2024-03-15T10:30:00.
    if (clock == "00:00:00") return std::string(date);
    return std::string(date) + "T" + std::string(clock);
  }
  // Only decimals with 16 digits or more are rewritten, the length at which a double's rounding
  // shows. 0.30000000000000004 has 18 and goes through number_text, while 2.50 has three and stays
  // as written.
  std::size_t digits = 0;
  for (const char c : text) digits += is_digit(c) ? 1 : 0;
  if (digits >= 16 && text.find('.') != std::string_view::npos)
    if (const auto value = number_like_text(text)) return sheet_text::number_text(*value);
  return std::string(text);
}

std::vector<std::string> numbers_table_names(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // Only first-level headings count: "## Total" has no space after its first # and is skipped.
    if (!line.starts_with("# ")) continue;
    const std::string_view name = encodings::trim_unicode_white_space(line.substr(2));
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

// Returns exactly one name per table, in table order, which lets the caller index the result by
// table number.
std::vector<std::string> normalize_numbers_result_with_sheets(const std::vector<std::string>& headings,
                                                              const std::optional<NumbersLayout>& layout,
                                                              std::size_t tables) {
  const auto heading = [&](std::size_t i) { return i < headings.size() ? headings[i] : std::string("Table"); };
  std::vector<std::string> names;
  std::uint64_t counted = 0;
  if (layout)
    for (const NumbersSheet& sheet : *layout) counted += sheet.tables;
  // The layout is used only if its table counts add up to the tables read; otherwise sheet names
  // could land on the wrong tables, so the headings serve alone.
  if (layout && !layout->empty() && counted == tables) {
    for (const NumbersSheet& sheet : *layout) {
      for (std::uint64_t i = 0; i < sheet.tables; ++i) {
        if (sheet.tables == 1)
          names.push_back(sheet.name);
        else
          names.push_back(sheet.name + " \u203a " + heading(names.size()));
      }
    }
  } else {
    for (std::size_t i = 0; i < tables; ++i) names.push_back(heading(i));
  }
  // Repeats are counted in the unnumbered names, because a name already changed to "T (2)" would
  // no longer match. Three tables called T become T, T (2) and T (3).
  std::vector<std::string> numbered = names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t before = 0;
    for (std::size_t j = 0; j < i; ++j) before += names[j] == names[i] ? 1 : 0;
    if (before >= 1) numbered[i] = names[i] + " (" + std::to_string(before + 1) + ")";
  }
  return numbered;
}

std::expected<std::string, errors::AppError> numbers_answer_text(const NumbersAnswer& answer,
                                                                 const std::optional<NumbersLayout>& layout) {
  if (answer.failure) return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: " + *answer.failure));
  if (!answer.failed_inputs.empty())
    return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: " + answer.failed_inputs.front()));
  if (answer.documents.size() != 1)
    return std::unexpected(numbers_failure("Numbers spreadsheet returned " + std::to_string(answer.documents.size()) +
                                           " extraction results instead of one"));
  const NumbersDocumentAnswer& document = answer.documents.front();
  if (document.table_count == 0)
    return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: no readable tables"));
  const std::vector<std::string> names =
      normalize_numbers_result_with_sheets(numbers_table_names(document.text), layout, document.table_count);

  // The answer of a document whose text could be read but not its cells.
  if (!layout && !names.empty() && names.front() == "Sheet Data" &&
      std::all_of(names.begin() + 1, names.end(), [](const std::string& name) { return name == "Document Info"; })) {
    // The names alone could belong to a real table, so the rows decide: one row with two or more
    // cells shows that there are cells to read, and the normal path goes on.
    bool single_cells = true;
    for (std::size_t t = 0; t < document.table_count && single_cells; ++t) {
      auto rows = document.rows(t, [&](std::uint64_t, std::span<const std::string> cells) {
        single_cells = cells.size() <= 1;
        return single_cells;
      });
      if (!rows) return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: " + rows.error()));
    }
    if (single_cells)
      return std::unexpected(
          numbers_failure("Numbers spreadsheet could not be read: only its text could be read, not its cells"));
  }

  std::string text;
  bool too_long = false;
  for (std::size_t t = 0; t < document.table_count; ++t) {
    // The table before has already ended its last line, so this adds the blank line between
    // tables.
    if (!text.empty()) text += '\n';
    text += "[sheet=";
    sheet_text::append_escaped_spreadsheet_text(text, names[t]);
    text += "]\n";
    auto rows = document.rows(t, [&](std::uint64_t row, std::span<const std::string> cells) {
      for (std::size_t column = 0; column < cells.size(); ++column) {
        if (cells[column].empty()) continue;
        sheet_text::push_column_name(text, column);
        // Rows are counted from 0 by the reader and from 1 in cell names.
        text += std::to_string(row + 1);
        text += '=';
        sheet_text::append_escaped_spreadsheet_text(text, numbers_cell_text(cells[column]));
        if (text.size() >= SHEET_TEXT_LIMIT) {
          too_long = true;
          return false;
        }
        text += '\n';
      }
      return true;
    });
    // Tested before the reader's own error, so a stop caused by the limit gets this message
    // whatever rows returned.
    if (too_long) return std::unexpected(numbers_failure("Spreadsheet values exceed the safe comparison limit"));
    if (!rows) return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: " + rows.error()));
  }
  return text;
}

std::expected<std::string, errors::AppError> extract_numbers_values(const std::filesystem::path& path) {
  auto file = file_io::File::open_read(path);
  if (!file) return std::unexpected(errors::AppError::io(std::move(file.error())));
  // Refused before reading: the checks before this one only sum what entries declare.
  auto size = file->size();
  if (!size) return std::unexpected(errors::AppError::io(std::move(size.error())));
  if (*size > NUMBERS_FILE_LIMIT)
    return std::unexpected(numbers_failure("Numbers spreadsheet could not be read: the file is larger than 500 MB"));
  // Asks for at most one byte over the limit, which bounds the memory used even if the file grows
  // after its size was taken.
  auto bytes = file->read_rest(NUMBERS_FILE_LIMIT + 1);
  if (!bytes) return std::unexpected(errors::AppError::io(std::move(bytes.error())));
  // The layout and the tables come from one walk of the archive; the extraction call runs to its
  // end on this thread.
  std::optional<NumbersLayout> layout;
  // The layout stays empty if the call does not fill it, and the tables are then named by their
  // headings alone.
  const NumbersAnswer answer = extract_numbers_tables(*bytes, &layout);
  return numbers_answer_text(answer, layout);
}

}  // namespace quorvel::comparison::document
