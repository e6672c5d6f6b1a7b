/*
 * Resolves the text of a YAML scalar to a null, boolean, integer, double or string node.
 * resolve_plain_other picks the candidates by the first character and tries integers before
 * doubles; resolve_plain falls back to a string when none fits. Integers are collected in 128 bits
 * and then given the narrowest form that holds them, while doubles go through standard_double
 * after a check of their shape.
 */
#include "formats/yaml/scalars.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/value/number_text.hpp"

namespace quorvel::comparison::yaml {

namespace {

// Wide enough to hold integers beyond 64 bits exactly; __extension__ keeps pedantic builds from
// warning about the type.
__extension__ typedef unsigned __int128 Magnitude;
__extension__ typedef __int128 SignedMagnitude;

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base in use, so a character that is no digit fails the same test as a digit
  // too big for the base.
  return 99;
}

// Whether the text is a decimal number: sign, digits with at most one point, an exponent.
bool decimal_shape(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_decimal_digit(text[i])) ++digits;
    else if (text[i] == '.' && !point) point = true;
    else break;
  }
  // Digits may stand on either side of the point, so 1. and .5 pass, while a lone sign or point
  // does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    for (; i < text.size() && is_decimal_digit(text[i]); ++i) ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over refuses the text: 1.2.3 stops at its second point.
  return i == text.size();
}

// Finds spellings such as 0123 or -007, which must stay strings though they would read as doubles;
// 0 and 0.5 are not among them.
bool leading_zero_digits(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.size() < 2 || text[0] != '0') return false;
  for (char c : text)
    if (!is_decimal_digit(c)) return false;
  return true;
}

}  // namespace

std::optional<double> standard_double(std::string_view text) {
  if (!decimal_shape(text)) return std::nullopt;
  std::string_view body = text;
  bool negative = false;
  // The shape check guarantees a character here. The sign is taken off because from_chars does not
  // accept a leading plus.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double d = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range: an overflow is infinite, an underflow is zero.
    bool overflow = false;
    auto e = body.find_first_of("eE");
    if (e == std::string_view::npos || body[e + 1] != '-') overflow = true;
    d = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  // Negating the double keeps the sign of zero, so -0.0 gives a negative zero.
  return negative ? -d : d;
}

// The second letter rules out most words (name, type, format) before the spellings are compared.
std::optional<Node> resolve_null(std::string_view text) {
  if (text.empty() || text == "~") return Node::null();
  if (text.size() == 4 && (text[1] == 'u' || text[1] == 'U') && (text == "null" || text == "Null" || text == "NULL"))
    return Node::null();
  return std::nullopt;
}

std::optional<Node> resolve_bool(std::string_view text) {
  if (text.size() == 4 && (text[1] == 'r' || text[1] == 'R') && (text == "true" || text == "True" || text == "TRUE"))
    return Node::from_bool(true);
  if (text.size() == 5 && (text[1] == 'a' || text[1] == 'A') && (text == "false" || text == "False" || text == "FALSE"))
    return Node::from_bool(false);
  return std::nullopt;
}

// An optional sign may stand before the prefix, so -0x10 is -16. A leading zero without a known
// prefix, as in 0123 or a bare 0x, gives none.
std::optional<Node> resolve_integer(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  unsigned base = 10;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
    base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    body.remove_prefix(2);
  } else if (body.size() > 1 && body[0] == '0') {
    return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  Magnitude magnitude = 0;
  for (char c : body) {
    const int d = digit_value(c);
    if (d >= static_cast<int>(base)) return std::nullopt;
    // Beyond 128 bits, told without a 128-bit division per digit.
    if (__builtin_mul_overflow(magnitude, static_cast<Magnitude>(base), &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<Magnitude>(d), &magnitude))
      return std::nullopt;
  }
  if (!negative) {
    // Up to 18446744073709551615 the value fits an unsigned 64-bit node; 18446744073709551616
    // becomes an exact number.
    if (magnitude <= std::numeric_limits<std::uint64_t>::max())
      return Node::from_unsigned(static_cast<std::uint64_t>(magnitude));
    return exact_number(value::integer_text(magnitude));
  }
  if (magnitude == 0) return Node::from_unsigned(0);
  // The negative range reaches one further than the positive one, to -2^63. Negating in 128 bits
  // avoids overflow at that end.
  if (magnitude <= static_cast<Magnitude>(std::numeric_limits<std::int64_t>::max()) + 1)
    return Node::from_signed(static_cast<std::int64_t>(-static_cast<SignedMagnitude>(magnitude)));
  if (magnitude <= static_cast<Magnitude>(1) << 127) return exact_number(value::integer_text(magnitude, true));
  // Below -2^127 there is no integer node; a decimal text can then still be read by resolve_float.
  return std::nullopt;
}

std::optional<Node> resolve_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Infinity may carry a sign, so this compares the text without it; the .nan spellings are
  // compared with the whole text, so +.nan stays a string.
  if (body == ".inf" || body == ".Inf" || body == ".INF")
    return Node::from_double(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return Node::from_double(std::numeric_limits<double>::quiet_NaN());
  if (leading_zero_digits(text)) return std::nullopt;
  auto d = standard_double(text);
  // A text too large for a double, such as 1e400, reads as infinity and is refused here, so
  // resolve_plain makes it a string.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  // Only a spelling that may say more than a double keeps its text.
  const bool long_spelling = text.size() >= 16 || text.find_first_of("eE") != std::string_view::npos;
  // 0.10000000000000001 has 19 characters and keeps its text, 0.1 does not, and 1e5 does because
  // of its exponent.
  return Node::from_double(*d, long_spelling ? std::string(text) : std::string());
}

std::optional<Node> resolve_plain_other(std::string_view text) {
  if (text.empty()) return Node::null();
  const char first = text[0];
  if (first == '~' || first == 'n' || first == 'N') {
    if (auto n = resolve_null(text)) return n;
  }
  if (first == 't' || first == 'T' || first == 'f' || first == 'F') {
    if (auto b = resolve_bool(text)) return b;
  }
  if (is_decimal_digit(first) || first == '+' || first == '-' || first == '.') {
    // Integers come first because 12 would also read as a double.
    if (auto i = resolve_integer(text)) return i;
    if (auto f = resolve_float(text)) return f;
  }
  return std::nullopt;
}

Node resolve_plain(std::string_view text) {
  if (auto other = resolve_plain_other(text)) return std::move(*other);
  return Node::string(std::string(text));
}

}  // namespace quorvel::comparison::yaml
