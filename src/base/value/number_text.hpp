#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::value {

// The canonical decimal text of a number spelling: optional "-", significant digits without
// leading or trailing zeros, "e" and the exponent ("0" for zero). Spellings of the same number
// give the same text: 1, 1.0, 10e-1 and +1 all give "1e0". Callers pass number spellings only.
std::string canonical_number(std::string_view spelling);

// The decimal text of an integer text plus an offset, exact for integer texts of any length.
// A text that holds anything but an optional sign and digits counts as zero.
std::string shifted_integer(std::string_view integer, std::int64_t offset);

// The order of two number spellings by their exact decimal values.
std::strong_ordering compare_decimals(std::string_view a, std::string_view b);

__extension__ typedef unsigned __int128 UInt128;

// The decimal text of a 128-bit integer's magnitude, after "-" when `negative`.
std::string integer_text(UInt128 magnitude, bool negative = false);

// A finite double's shortest round-trip digits: its sign, its significant digits without a
// point, and the power of ten of the first ("0" at power 0 for zero). Every writer of doubles
// starts from these.
struct ShortestDigits {
  bool negative = false;
  std::size_t count = 0;
  int exponent = 0;
  char digits[24];
  std::string_view text() const noexcept { return {digits, count}; }
};
ShortestDigits shortest_digits(double d) noexcept;

// Appends digits whose first stands at the power `exponent` of ten in plain notation: "0.00ddd",
// "dd.ddd", or "ddd00" and then ".0" when `point_zero`.
inline void append_plain_digits(std::string& out, std::string_view digits, int exponent, bool point_zero) {
  if (exponent < 0) {
    out.append("0.", 2);
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits.data(), digits.size());
    return;
  }
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out.append(digits.data(), digits.size());
    out.append(whole - digits.size(), '0');
    if (point_zero) out.append(".0", 2);
    return;
  }
  out.append(digits.data(), whole);
  out += '.';
  out.append(digits.data() + whole, digits.size() - whole);
}

// Appends the first digit, then a point and the others when there are more: "d" or "d.ddd".
inline void append_mantissa(std::string& out, std::string_view digits) {
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out.append(digits.data() + 1, digits.size() - 1);
  }
}

}  // namespace quorvel::value
