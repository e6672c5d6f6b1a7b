/*
 * Splits text at commas, cutting the view from the front; the last piece has no comma after it, so
 * substr takes the rest and the loop returns.
 */
#include "engines/spreadsheet/columns/key_columns.hpp"

#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::document::spreadsheet {

std::vector<std::string> key_column_list(std::string_view text) {
  std::vector<std::string> columns;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = encodings::trim(text.substr(0, comma));
    if (!piece.empty()) columns.emplace_back(piece);
    if (comma == std::string_view::npos) return columns;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace quorvel::comparison::document::spreadsheet
