#pragma once

#include <string_view>

namespace quorvel::comparison::text_numbers::internal {

enum class DecimalReading { Finite, TooLarge, Invalid };

struct ReadDecimal {
  DecimalReading reading = DecimalReading::Invalid;
  // Set when the reading is Finite; a value too small for a double reads as a signed zero.
  double value = 0.0;
};

// Reads a whole decimal spelling: an optional sign, digits with an optional fraction (or a point
// and digits), an optional exponent. Infinity and NaN spellings are read as well ("inf",
// "infinity", "nan" in any letter case) and come back as TooLarge (positive infinity) or Invalid.
ReadDecimal read_decimal(std::string_view text) noexcept;

}  // namespace quorvel::comparison::text_numbers::internal
