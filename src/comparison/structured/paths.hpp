#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "value/value.hpp"

namespace quorvel::comparison::structured {

// The value path of a member: parent + "." + name for plain names, else parent + "[" + JSON string + "]".
std::string object_path(std::string_view parent, std::string_view name);

// The JSON Pointer of a child: parent + "/" + the step with "~" as "~0" and "/" as "~1".
std::string pointer_step(std::string_view parent, std::string_view step);

// The text that names a value as an array item key: a string as it is, a double in plain decimal
// notation, anything else as compact JSON.
std::optional<std::string> key_spelling(const value::Value& v);

// Whether a path rule names the place with this value path.
bool path_matches(std::string_view rule, std::string_view path);

}  // namespace quorvel::comparison::structured
