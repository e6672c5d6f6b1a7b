/*
 * Reads letters as a base-26 number whose digits run from 1 to 26, then subtracts one.
 */
#include "engines/spreadsheet/columns/column_letter.hpp"

#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {
constexpr std::size_t SHEET_COLUMNS = 16'384;
}  // namespace

std::optional<std::size_t> column_letter(std::string_view text) {
  text = encodings::trim_unicode_white_space(text);
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::size_t number = 0;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return std::nullopt;
    number = number * 26 + static_cast<std::size_t>(c - 'A' + 1);
  }
  // Non-empty text makes number at least 1, so the subtraction cannot wrap. XFD gives 24 * 676 + 6
  // * 26 + 4 = 16,384, hence column 16,383.
  if (number - 1 >= SHEET_COLUMNS) return std::nullopt;
  return number - 1;
}

}  // namespace quorvel::comparison::document::spreadsheet
