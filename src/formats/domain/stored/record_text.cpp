/*
 * Turns stored JSON text into a value tree, or into a single error, checking in turn for a failed
 * parse, lenient syntax and repeated member names.
 */
#include "formats/domain/stored/record_text.hpp"

#include <fmt/format.h>

#include "formats/json/syntax.hpp"

namespace quorvel::domain::stored {

Read<value::Value> parse_record_text(std::string_view text) {
  auto read = comparison::json::syntax::read_value(text);
  if (!read) {
    // Excess depth is reported by its limit alone, with no line or column.
    if (read.error().too_deep()) {
      return std::unexpected(read_error(
          fmt::format("the stored data nests deeper than {} levels", comparison::json::syntax::depth_limit)));
    }
    auto [line, column] = read.error().line_and_column(text);
    return std::unexpected(errors::AppError::stored_data_invalid("the stored data is not valid JSON", line, column));
  }
  if (read->lenient) return std::unexpected(read_error("the stored data holds comments or trailing commas"));
  if (!read->duplicates.empty()) {
    // Only the first repeated member is named, even when several are repeated.
    return std::unexpected(read_error(fmt::format("the stored data gives the member {} twice", read->duplicates[0].path)));
  }
  return std::move(read->value);
}

}  // namespace quorvel::domain::stored
