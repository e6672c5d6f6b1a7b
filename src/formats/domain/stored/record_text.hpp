#pragma once

#include <string_view>
#include <type_traits>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain::stored {

// Parses the JSON text of stored records into a data tree for the record readers. Only plain
// JSON is taken (no comments or trailing commas), and a member name given twice in one object is
// refused, since the tree would silently keep only one of the two values.
Read<value::Value> parse_record_text(std::string_view text);

// Parses the text and reads it with `read`, such as `read_line_difference`.
template <typename F>
auto read_record_text(std::string_view text, F read) -> std::invoke_result_t<F, const value::Value&> {
  auto parsed = parse_record_text(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return read(*parsed);
}

}  // namespace quorvel::domain::stored
