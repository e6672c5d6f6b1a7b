#pragma once

#include <optional>
#include <string_view>

#include "value/value.hpp"

namespace quorvel::detection {

// The value of a text that is exactly one strict JSON value (no comments, no trailing commas,
// only white space around it), or none. Later duplicate names replace earlier ones.
std::optional<value::Value> read_strict_json(std::string_view text);
// Whether the text is exactly one strict JSON value, its tree left unbuilt.
bool is_strict_json(std::string_view text);

}  // namespace quorvel::detection
