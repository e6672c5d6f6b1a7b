#include "formats/workbook/shared_formula.hpp"

#include <charconv>

#include "formats/workbook/sheet_text/sheet_text.hpp"
#include "base/encodings/ascii.hpp"

namespace quorvel::comparison::workbook {

namespace shared_formula_detail {

constexpr std::int64_t MAX_ROW = 1'048'576;
constexpr std::int64_t MAX_COLUMN = 16'384;

bool is_name_char(char c) noexcept {
  return encodings::is_ascii_alphanumeric(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

struct Reference {
  bool column_fixed = false;
  std::int64_t column = 0;  // from 0
  bool row_fixed = false;
  std::int64_t row = 0;  // from 1
  std::size_t length = 0;
};

// "$"? letters(1-3) "$"? digits, at the start of the text.
bool read_reference(std::string_view text, Reference& out) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '$') {
    out.column_fixed = true;
    ++i;
  }
  const std::size_t letters_start = i;
  std::int64_t column = 0;
  while (i < text.size() && encodings::is_ascii_letter(text[i]) && i - letters_start < 4) {
    column = column * 26 + (encodings::ascii_lower(text[i]) - 'a' + 1);
    ++i;
  }
  const std::size_t letters = i - letters_start;
  if (letters == 0 || letters > 3) return false;
  if (i < text.size() && text[i] == '$') {
    out.row_fixed = true;
    ++i;
  }
  const std::size_t digits_start = i;
  std::int64_t row = 0;
  while (i < text.size() && encodings::is_ascii_digit(text[i]) && i - digits_start < 8) {
    row = row * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits_start || row == 0 || row > MAX_ROW || column > MAX_COLUMN) return false;
  if (i < text.size() && (is_name_char(text[i]) || text[i] == '(')) return false;
  out.column = column - 1;
  out.row = row;
  out.length = i;
  return true;
}

}  // namespace shared_formula_detail

std::string offset_formula(std::string_view formula, std::int64_t rows, std::int64_t columns) {
  using namespace shared_formula_detail;
  std::string out;
  out.reserve(formula.size() + 8);
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      // String literals and quoted sheet names are copied whole.
      std::size_t end = i + 1;
      while (end < formula.size()) {
        if (formula[end] == c) {
          if (end + 1 < formula.size() && formula[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, formula.size());
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    const bool starts_token = i == 0 || !is_name_char(formula[i - 1]);
    Reference reference;
    if (starts_token && (c == '$' || encodings::is_ascii_letter(c)) && read_reference(formula.substr(i), reference)) {
      std::int64_t column = reference.column_fixed ? reference.column : reference.column + columns;
      std::int64_t row = reference.row_fixed ? reference.row : reference.row + rows;
      if (column < 0 || column >= MAX_COLUMN || row < 1 || row > MAX_ROW) {
        out += "#REF!";
      } else {
        if (reference.column_fixed) out += '$';
        document::sheet_text::push_column_name(out, static_cast<std::uint64_t>(column));
        if (reference.row_fixed) out += '$';
        out += std::to_string(row);
      }
      i += reference.length;
      continue;
    }
    if (is_name_char(c)) {
      // The rest of a name, so that "LOG10" is never read as a reference from its middle.
      std::size_t end = i;
      while (end < formula.size() && is_name_char(formula[end])) ++end;
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace quorvel::comparison::workbook
