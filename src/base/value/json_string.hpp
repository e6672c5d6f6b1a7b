#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::value {

// The text of a JSON string literal, quotes included: taken as it is when it holds no escape,
// otherwise decoded. None for a raw control character, an unknown escape or a lone surrogate.
std::optional<std::string> read_json_string(std::string_view quoted);
// Whether `read_json_string` reads the literal, asked without making its text.
bool is_json_string(std::string_view quoted);

}  // namespace quorvel::value
