#pragma once

#include <optional>
#include <string_view>

#include "core/text_numbers/number.hpp"

namespace quorvel::comparison::structured {

// The number of a text that, trimmed of white space, is exactly one number as the line engine
// finds numbers in text (nothing else is left of its wording); none otherwise.
std::optional<text_numbers::Number> single_number(std::string_view text);

}  // namespace quorvel::comparison::structured
