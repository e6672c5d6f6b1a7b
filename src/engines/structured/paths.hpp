#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/value/tree.hpp"

namespace quorvel::comparison::structured {

// The text that names a value as an array item key: a string as it is, a double in plain decimal
// notation, anything else as compact JSON.
std::optional<std::string> key_spelling(const value::Node& v);

// Whether a path rule names the place with this value path.
bool path_matches(std::string_view rule, std::string_view path);

}  // namespace quorvel::comparison::structured
