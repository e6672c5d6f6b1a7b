/*
 * Parses stored JSON text and turns each reason for refusal into an error that says what is wrong.
 * A syntax error carries a line and column worked out from the byte position the parser reports.
 */
#include "domain/record_text.hpp"

#include <fmt/format.h>

#include "comparison/json/syntax.hpp"

namespace quorvel::domain {

namespace {

// 1-based line and column; the column counts characters, and line feeds start lines.
std::pair<std::uint64_t, std::uint64_t> line_and_column(std::string_view text, std::size_t position) {
  // Clamped so that an error reported at or past the end stays within the text.
  position = std::min(position, text.size());
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes are skipped, so in "é!" the byte position 2 gives column 2, not
      // 3.
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

Read<value::Value> parse_record_text(std::string_view text) {
  auto read = comparison::json::syntax::read_value(text);
  if (!read) {
    // Handled first, since the position is read only for the other errors.
    if (read.error().too_deep()) {
      return std::unexpected(read_error(
          fmt::format("the stored data nests deeper than {} levels", comparison::json::syntax::depth_limit)));
    }
    auto [line, column] = line_and_column(text, *read.error().position);
    return std::unexpected(errors::AppError::stored_data_invalid("the stored data is not valid JSON", line, column));
  }
  if (read->lenient) return std::unexpected(read_error("the stored data holds comments or trailing commas"));
  if (!read->duplicates.empty()) {
    // Names just the first repeated member, even when there are several.
    return std::unexpected(read_error(fmt::format("the stored data gives the member {} twice", read->duplicates[0].path)));
  }
  return std::move(read->value);
}

}  // namespace quorvel::domain
