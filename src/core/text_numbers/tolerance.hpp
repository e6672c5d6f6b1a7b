#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::comparison::text_numbers {

// Reads a number tolerance as the user wrote it. White space around it is dropped; nothing left
// means no tolerance. Otherwise a decimal number of 0 or more (negative zero included), or the
// sentence of the problem.
std::expected<std::optional<double>, std::string> parse_tolerance(std::string_view text);

}  // namespace quorvel::comparison::text_numbers
