#pragma once

#include <optional>
#include <string_view>

#include "formats/yaml/node.hpp"

namespace quorvel::comparison::yaml {

// What a plain scalar without a tag resolves to: null, boolean, integer (unsigned or signed 64
// bits; wider integers become exact-number nodes), double (finite decimals, .inf and .nan) or
// string. yes, no, on and off stay strings; 0123 is a string; 0x, 0o and 0b give integers.
Node resolve_plain(std::string_view text);
// The same, none when the text stays a string (told without a copy of it).
std::optional<Node> resolve_plain_other(std::string_view text);

// The rows of that resolution on their own, for scalars with a standard tag: none when the text
// does not fit.
std::optional<Node> resolve_null(std::string_view text);
std::optional<Node> resolve_bool(std::string_view text);
std::optional<Node> resolve_integer(std::string_view text);
std::optional<Node> resolve_float(std::string_view text);

// The standard decimal reading of a text as a double: optional sign, digits, point and exponent
// only (no .inf or .nan); none when it does not read.
std::optional<double> standard_double(std::string_view text);

}  // namespace quorvel::comparison::yaml
