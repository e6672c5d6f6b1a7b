#include "base/value/spelling_rule.hpp"

#include <charconv>
#include <cstdint>

#include "base/value/number_text.hpp"

namespace quorvel::value {

namespace {

// Doubles hold these exactly, so digits times or over such a power of ten rounds only once.
constexpr int exact_digits = 15;
constexpr int exact_power = 22;
constexpr double powers_of_ten[exact_power + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exponents past this are not tried for an exact value.
constexpr long long exact_exponent_limit = 1000;

// Digits past this many take the general path.
constexpr std::size_t digit_capacity = 40;

// A number spelling read once, in place and without allocating: its sign, its significant digits
// (trailing zeros dropped; dots stand among them) and the power of ten of the last of them; and,
// for the exact check, the value of its digits with their trailing zeros while at most 15, and the
// power of ten of the last. `complete` is false for malformed spellings, those of more than 40
// digits and those with an exponent past a billion, which take the general path.
struct Decimal {
  bool negative = false;
  bool complete = false;
  std::string_view digits;
  std::size_t count = 0;
  long long exponent = 0;
  std::size_t written_count = 0;
  std::uint64_t written_value = 0;
  long long written_scale = 0;
  bool exact_candidate = false;
};

bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

Decimal read_decimal(std::string_view s) {
  // Counts stay in locals while the bytes are read: the result's fields could be aliased by them.
  Decimal d;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  d.negative = negative;
  long long fraction_digits = 0;
  bool fraction = false;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t significant = 0;
  std::size_t written_count = 0;
  std::uint64_t written_value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (!is_digit(c)) break;
    fraction_digits += fraction;
    if (written_count == 0) {
      if (c == '0') continue;
      first = i;
    }
    if (++written_count <= exact_digits) written_value = written_value * 10 + static_cast<std::uint64_t>(c - '0');
    if (c != '0') {
      last = i;
      significant = written_count;
    }
  }
  long long exponent = 0;
  bool exponent_fits = true;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative_exponent = s[i++] == '-';
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return d;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > 1'000'000'000) {
        exponent_fits = false;
        break;
      }
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (exponent_fits && i != s.size()) return d;
  d.written_count = written_count;
  d.written_value = written_value;
  d.exact_candidate = written_count <= exact_digits && exponent_fits && (exponent < 0 ? -exponent : exponent) <= exact_exponent_limit;
  d.written_scale = exponent - fraction_digits;
  if (written_count > digit_capacity || !exponent_fits) return d;
  d.count = significant;
  if (significant > 0) d.digits = s.substr(first, last + 1 - first);
  d.exponent = exponent - fraction_digits + static_cast<long long>(written_count - significant);
  d.complete = true;
  return d;
}

// True when the spelling has at most 15 significant digits and a small enough power of ten
// that its value, computed from them, is the double itself.
bool exactly_held(const Decimal& written, double d) {
  if (!written.exact_candidate) return false;
  if (written.written_value == 0) return d == 0.0;
  if (written.written_scale < -exact_power || written.written_scale > exact_power) return false;
  double v = static_cast<double>(written.written_value);
  v = written.written_scale < 0 ? v / powers_of_ten[-written.written_scale] : v * powers_of_ten[written.written_scale];
  return (written.negative ? -v : v) == d;
}

// Whether two complete readings name the same decimal value: the same digits, dots passed over.
bool same_decimal(const Decimal& x, const Decimal& y) {
  if (x.count == 0 || y.count == 0) return x.count == y.count;
  if (x.negative != y.negative || x.count != y.count || x.exponent != y.exponent) return false;
  for (std::size_t n = 0, i = 0, j = 0; n < x.count; ++n, ++i, ++j) {
    while (x.digits[i] == '.') ++i;
    while (y.digits[j] == '.') ++j;
    if (x.digits[i] != y.digits[j]) return false;
  }
  return true;
}

}  // namespace

bool rounded(std::string_view spelling, const Number& n) {
  if (!n.is_f64()) return false;
  const double d = n.raw_f64();
  // A spelling short enough to have at most 15 digits is first checked for being held exactly,
  // which is cheaper than writing the double. The spelling is read once, for the exact check and
  // for the comparison of digits.
  const bool short_spelling = spelling.size() <= exact_digits + 1;
  Decimal written;
  if (short_spelling) {
    written = read_decimal(spelling);
    if (exactly_held(written, d)) return false;
  }
  char buffer[40];
  // Most spellings are the double's shortest writing, which says no more than the double. Only one
  // with a dot or an exponent is taken so: a large integral double is written with all its digits.
  const auto shortest_end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  const std::string_view shortest_writing(buffer, static_cast<std::size_t>(shortest_end - buffer));
  // One search for each byte: a search for either looks every byte of the writing up in the pair.
  if (shortest_writing == spelling &&
      (shortest_writing.find('.') != std::string_view::npos || shortest_writing.find('e') != std::string_view::npos))
    return false;
  if (!short_spelling) {
    written = read_decimal(spelling);
    if (exactly_held(written, d)) return false;
  }
  // Scientific form: the plain form writes large integral doubles with all their exact digits.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  (void)ec;
  const std::string_view writing(buffer, static_cast<std::size_t>(end - buffer));
  if (writing == spelling) return false;
  const Decimal shortest = read_decimal(writing);
  if (written.complete && shortest.complete) return !same_decimal(written, shortest);
  return canonical_number(spelling) != canonical_number(writing);
}

}  // namespace quorvel::value
