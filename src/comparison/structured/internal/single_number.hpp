#pragma once

#include <optional>
#include <string_view>

#include "comparison/structured/exact_numbers.hpp"

namespace quorvel::comparison::structured {

// A text that, trimmed of white space, is exactly one number as the line engine finds numbers in
// text: an optional sign, digits with an optional fraction (or a point and digits), an optional
// exponent; its double must be finite. Integers also carry their exact value when it fits 128 bits.
struct TextNumber {
  double value = 0.0;
  std::optional<Int128> exact;
};
std::optional<TextNumber> single_number(std::string_view text);

}  // namespace quorvel::comparison::structured
