/*
 * Writes numbers as decimal text and compares decimal spellings without rounding them to a double.
 * `canonical_number` reduces a spelling to its significant digits and a whole exponent, so 1.50
 * and 15e-1 both become 15e-1, and `compare_decimals` works from that form. Exponents may have any
 * length, so they stay decimal texts between steps; `shifted_integer` adds to them in 128-bit
 * arithmetic when they are short and digit by digit when they are not.
 */
#include "base/value/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvel::value {

namespace {

// Below this many digits an exponent fits a signed 128-bit integer with room for the offset.
constexpr std::size_t exponent_fast_path_digits = 38;

__extension__ typedef __int128 Int128;

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(space);
  // Text of nothing but space must leave here, as `substr` throws for a start of npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::string int128_text(Int128 v) {
  const bool negative = v < 0;
  // Negating as unsigned gives the right magnitude even for the lowest value, whose positive
  // counterpart does not fit the signed type.
  return integer_text(negative ? UInt128(0) - static_cast<UInt128>(v) : static_cast<UInt128>(v), negative);
}

// Decimal magnitude plus or minus a small magnitude, digit by digit; the first is the larger.
std::string add_digits(std::string_view big, std::uint64_t small) {
  std::string out(big);
  int carry = 0;
  for (std::size_t i = out.size(); i-- > 0;) {
    const int sum = (out[i] - '0') + static_cast<int>(small % 10) + carry;
    out[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
    small /= 10;
    if (small == 0 && carry == 0) break;
  }
  // A carry out of the first digit makes the number one digit longer, as when every digit was a
  // nine.
  if (carry) out.insert(out.begin(), '1');
  return out;
}

// Needs `big` to be at least `small`, or the last borrow would be lost. The caller passes 38
// digits or more, while a 64-bit magnitude has at most 20.
std::string subtract_digits(std::string_view big, std::uint64_t small) {
  std::string out(big);
  int borrow = 0;
  for (std::size_t i = out.size(); i-- > 0;) {
    int d = (out[i] - '0') - static_cast<int>(small % 10) - borrow;
    borrow = d < 0;
    if (borrow) d += 10;
    out[i] = static_cast<char>('0' + d);
    small /= 10;
    if (small == 0 && borrow == 0) break;
  }
  // Borrowing can leave zeros in front: 1000 - 1 gives 0999, returned as 999.
  const auto nonzero = out.find_first_not_of('0');
  return nonzero == std::string::npos ? "0" : out.substr(nonzero);
}

}  // namespace

std::string integer_text(UInt128 magnitude, bool negative) {
  // 2^128 has 39 digits.
  char text[41];
  // The text is filled from the back, so its start is known only at the end and the sign goes in
  // last.
  char* const end = text + sizeof text;
  char* first = end;
  if (magnitude <= std::numeric_limits<std::uint64_t>::max()) {
    // Digits of 64 bits cost no 128-bit division each.
    char digits[20];
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude)).ptr;
    first -= digits_end - digits;
    std::copy(static_cast<const char*>(digits), digits_end, first);
  } else {
    do {
      *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
      magnitude /= 10;
    } while (magnitude != 0);
  }
  if (negative) *--first = '-';
  return std::string(first, end);
}

ShortestDigits shortest_digits(double d) noexcept {
  // Shortest round-trip digits in scientific form: "d" or "d.ddd", then "e", a sign and two or
  // three digits, such as "1.2345e+20" or "-5e-07". Writers of JSON text call this for every double.
  char buffer[40];
  const char* const end = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific).ptr;
  ShortestDigits out;
  const char* p = buffer;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(end - p)));
  if (e == nullptr) e = end;  // not finite: no exponent follows
  out.digits[0] = *p;
  out.count = 1;
  // For "1.2345e+20" the mantissa spans 6 characters, so `count` is 5 and the four digits after
  // the point are copied from p + 2. A lone digit such as "5e-07" spans 1 and has nothing more to
  // copy.
  if (e - p > 2) {
    out.count = static_cast<std::size_t>(e - p - 1);
    std::memcpy(out.digits + 1, p + 2, out.count - 1);
  }
  int exponent = 0;
  // Starts past the `e` and its sign: "e-07" gives 7, and the next line puts the minus back.
  for (const char* q = e + 2; q < end; ++q) exponent = exponent * 10 + (*q - '0');
  out.exponent = e < end && e[1] == '-' ? -exponent : exponent;
  return out;
}

std::string shifted_integer(std::string_view integer, std::int64_t offset) {
  bool negative = false;
  if (!integer.empty() && (integer[0] == '+' || integer[0] == '-')) {
    negative = integer[0] == '-';
    integer.remove_prefix(1);
  }
  while (!integer.empty() && integer[0] == '0') integer.remove_prefix(1);
  // Text with any other character counts as zero, so the offset alone is the result. An empty text
  // passes this check and adds up as zero below.
  if (!std::all_of(integer.begin(), integer.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return int128_text(offset);
  if (integer.size() < exponent_fast_path_digits) {
    Int128 v = 0;
    for (char c : integer) v = v * 10 + (c - '0');
    return int128_text((negative ? -v : v) + offset);
  }
  // With unlike signs the integer keeps its sign, because 38 digits without leading zeros outweigh
  // any 64-bit offset.
  const bool same_sign = (offset < 0) == negative || offset == 0;
  // Widening first lets the lowest 64-bit offset be negated without overflow.
  const std::uint64_t magnitude = offset < 0 ? UInt128(0) - static_cast<UInt128>(static_cast<Int128>(offset))
                                             : static_cast<std::uint64_t>(offset);
  const std::string digits = same_sign ? add_digits(integer, magnitude) : subtract_digits(integer, magnitude);
  return (negative ? "-" : "") + digits;
}

// The result is "0" or an optional minus, digits with no zero at either end, "e" and the exponent.
// For "-012.500" the joined digits are 012500, cut to 125 with two trailing zeros dropped; the
// shift is 2 - 3 = -1, giving "-125e-1".
std::string canonical_number(std::string_view spelling) {
  std::string_view s = trim(spelling);
  bool negative = false;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
  } else if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  std::string_view mantissa = s;
  std::string_view exponent = "0";
  if (const auto e = s.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = s.substr(0, e);
    exponent = s.substr(e + 1);
  }
  std::string_view whole = mantissa;
  std::string_view fraction;
  if (const auto point = mantissa.find('.'); point != std::string_view::npos) {
    whole = mantissa.substr(0, point);
    fraction = mantissa.substr(point + 1);
  }
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  const auto first = digits.find_first_not_of('0');
  // Zero loses its sign and exponent, so -0.0 and 0e9 are both "0", as is an empty text.
  if (first == std::string::npos) return "0";
  const auto last = digits.find_last_not_of('0');
  const auto trailing = digits.size() - 1 - last;
  digits = digits.substr(first, last + 1 - first);
  // Each trailing zero dropped raises the exponent by one, and each fraction digit joined to the
  // whole lowers it by one.
  const auto shift = static_cast<std::int64_t>(trailing) - static_cast<std::int64_t>(fraction.size());
  return (negative ? "-" : "") + digits + "e" + shifted_integer(exponent, shift);
}

namespace {

// A zero has sign 0 and leaves both texts empty.
struct Decomposed {
  int sign = 0;  // -1, 0 or 1
  std::string digits;
  std::string position;  // E such that the value is 0.digits times ten to the E
};

Decomposed decompose(std::string_view spelling) {
  const std::string canonical = canonical_number(spelling);
  if (canonical == "0") return {};
  Decomposed d;
  std::string_view c = canonical;
  d.sign = 1;
  if (c[0] == '-') {
    d.sign = -1;
    c.remove_prefix(1);
  }
  const auto e = c.find('e');
  d.digits = std::string(c.substr(0, e));
  // Putting the point before the digits raises the exponent by their count: 125e-1 has position -1
  // + 3 = 2, that is 0.125 times 10^2.
  d.position = shifted_integer(c.substr(e + 1), static_cast<std::int64_t>(d.digits.size()));
  return d;
}

// Two integers written in decimal (optional "-", no leading zeros).
std::strong_ordering compare_integer_texts(std::string_view a, std::string_view b) {
  const bool a_negative = !a.empty() && a[0] == '-';
  const bool b_negative = !b.empty() && b[0] == '-';
  if (a_negative != b_negative) return a_negative ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a_negative) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  // Without leading zeros the longer number is the larger, and at equal length text order is
  // number order.
  std::strong_ordering order = a.size() <=> b.size();
  if (order == 0) order = a.compare(b) <=> 0;
  // Negatives turn the order round: -12 is longer than -3 but less.
  if (a_negative) order = 0 <=> order;
  return order;
}

}  // namespace

std::strong_ordering compare_decimals(std::string_view a, std::string_view b) {
  const Decomposed x = decompose(a);
  const Decomposed y = decompose(b);
  if (x.sign != y.sign) return x.sign <=> y.sign;
  if (x.sign == 0) return std::strong_ordering::equal;
  // The first digit is never zero, so the higher position wins whatever the digits: 1000 has
  // position 4 and 999 has 3.
  std::strong_ordering magnitude = compare_integer_texts(x.position, y.position);
  if (magnitude == 0) {
    const std::size_t n = std::max(x.digits.size(), y.digits.size());
    std::string p = x.digits, q = y.digits;
    // The digits are fractions of one scale here, so zeros at the end change no value: 12 against
    // 1234 compares 1200 with 1234.
    p.resize(n, '0');
    q.resize(n, '0');
    magnitude = p.compare(q) <=> 0;
  }
  return x.sign < 0 ? 0 <=> magnitude : magnitude;
}

}  // namespace quorvel::value
