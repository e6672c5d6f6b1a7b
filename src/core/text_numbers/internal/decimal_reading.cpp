/*
 * Reads a spelling in two steps: a scan by hand settles whether the whole text is a decimal
 * number, then std::from_chars supplies the value. The scan serves more than syntax: from_chars
 * reports overflow and underflow with the same error code, and the decimal exponent worked out by
 * the scan tells them apart. The sign is taken off first and put back on the result.
 */
#include "core/text_numbers/internal/decimal_reading.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text_numbers::internal {

namespace {

bool decimal_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether the spelling (sign already taken off) has the shape of a decimal number, and whether
// its magnitude is at least 1 before the exponent is applied, ignoring leading zeros: then a
// value out of range is too large rather than too small.
bool decimal_shape(std::string_view s, bool& reaches_above_one) noexcept {
  std::size_t i = 0;
  std::size_t integer_digits = 0;
  std::size_t significant_integer_digits = 0;
  std::size_t zeros_after_point = 0;
  bool significant_seen = false;
  for (; i < s.size() && decimal_digit(s[i]); ++i, ++integer_digits) {
    if (s[i] != '0' || significant_seen) {
      significant_seen = true;
      ++significant_integer_digits;
    }
  }
  std::size_t fraction_digits = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && decimal_digit(s[i]); ++i, ++fraction_digits) {
      // Zeros count only up to the first significant digit: 0.0012 has two, 10.05 has none because
      // the 1 came earlier.
      if (!significant_seen && s[i] == '0') ++zeros_after_point;
      else significant_seen = true;
    }
  }
  // A lone point, or a point followed directly by an exponent, has no digits.
  if (integer_digits + fraction_digits == 0) return false;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size() || !decimal_digit(s[i])) return false;
    // The cap keeps the multiplication within 64 bits however long the exponent is, while the loop
    // still consumes every digit.
    for (; i < s.size() && decimal_digit(s[i]); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  // The decimal exponent of the leading significant digit.
  const std::int64_t leading = significant_integer_digits > 0
                                   ? static_cast<std::int64_t>(significant_integer_digits) - 1 + exponent
                                   : exponent - static_cast<std::int64_t>(zeros_after_point) - 1;
  // 123e-2 gives 3 - 1 - 2 = 0 and reaches 1; 0.00123e2 gives 2 - 2 - 1 = -1 and does not.
  reaches_above_one = leading >= 0;
  return true;
}

}  // namespace

ReadDecimal read_decimal(std::string_view text) noexcept {
  bool negative = false;
  std::string_view s = text;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    // from_chars accepts no leading plus. A second sign fails the digit test below and ends as
    // Invalid.
    s.remove_prefix(1);
  }
  if (s.empty()) return {};
  if (!decimal_digit(s[0]) && s[0] != '.') {
    const std::string lower = encodings::ascii_lower(s);
    if (lower == "inf" || lower == "infinity") return {negative ? DecimalReading::Invalid : DecimalReading::TooLarge, 0.0};
    return {};
  }
  bool reaches_above_one = false;
  if (!decimal_shape(s, reaches_above_one)) return {};
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (reaches_above_one) return {negative ? DecimalReading::Invalid : DecimalReading::TooLarge, 0.0};
    // 1e-999 lands here with a leading exponent of -999 and still counts as a number.
    return {DecimalReading::Finite, negative ? -0.0 : 0.0};
  }
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return {};
  return {DecimalReading::Finite, negative ? -value : value};
}

}  // namespace quorvel::comparison::text_numbers::internal
