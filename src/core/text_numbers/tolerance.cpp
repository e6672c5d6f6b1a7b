/*
 * Turns the user's text for a number tolerance into a double, an empty optional when nothing but
 * white space was given, or a message that quotes the trimmed text.
 */
#include "core/text_numbers/tolerance.hpp"

#include <fmt/format.h>

#include "core/text_numbers/internal/decimal_reading.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::text_numbers {

namespace {

constexpr auto TOLERANCE_TOO_LARGE = "The number tolerance \"{}\" is larger than a number can be; give one such as 0.01";
constexpr auto TOLERANCE_NOT_A_NUMBER = "The number tolerance \"{}\" is not a number of 0 or more, such as 0.01";

}  // namespace

std::expected<std::optional<double>, std::string> parse_tolerance(std::string_view text) {
  const std::string_view trimmed = encodings::trim_unicode_white_space(text);
  if (trimmed.empty()) return std::optional<double>{};
  const internal::ReadDecimal read = internal::read_decimal(trimmed);
  if (read.reading == internal::DecimalReading::TooLarge) {
    return std::unexpected(fmt::format(TOLERANCE_TOO_LARGE, trimmed));
  }
  // Negative zero gets past this check, as -0.0 < 0 is false, and adding 0.0 below makes it
  // positive. A plain negative such as -1 is refused here.
  if (read.reading == internal::DecimalReading::Invalid || read.value < 0) {
    return std::unexpected(fmt::format(TOLERANCE_NOT_A_NUMBER, trimmed));
  }
  // Negative zero is a tolerance of 0.
  return std::optional<double>{read.value + 0.0};
}

}  // namespace quorvel::comparison::text_numbers
