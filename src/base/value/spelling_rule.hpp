#pragma once

#include <string_view>

#include "base/value/number.hpp"

namespace quorvel::value {

// Whether a number's written spelling says more than the number read from it, so that the
// spelling must be kept: never for integers; for a double, when its canonical text differs from
// that of the double's shortest round-trip writing.
bool rounded(std::string_view spelling, const Number& n);

}  // namespace quorvel::value
