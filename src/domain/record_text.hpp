#pragma once

#include <string_view>

#include "domain/record_reading.hpp"
#include "value/value.hpp"

namespace quorvel::domain {

// Parses the JSON text of stored records into a data tree for the record readers. Only plain
// JSON is taken (no comments or trailing commas), and a member name given twice in one object is
// refused, since the tree would silently keep only one of the two values.
Read<value::Value> parse_record_text(std::string_view text);

}  // namespace quorvel::domain
