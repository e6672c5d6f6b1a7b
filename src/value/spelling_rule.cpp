#include "value/spelling_rule.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "value/number_text.hpp"

namespace quorvel::value {

namespace {

// Doubles hold these exactly, so digits times or over such a power of ten rounds only once.
constexpr int exact_digits = 15;
constexpr int exact_power = 22;
constexpr double powers_of_ten[exact_power + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// True when the spelling has at most 15 significant digits and a small enough power of ten
// that its value, computed from them, is the double itself.
bool exactly_held(std::string_view s, double d) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::uint64_t digits = 0;
  int count = 0;
  int scale = 0;
  bool fraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (digits != 0 || c != '0') {
      if (++count > exact_digits) return false;
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (fraction) --scale;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative_exponent = s[i++] == '-';
    int exponent = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > 1000) return false;
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  if (i != s.size()) return false;
  if (digits == 0) return d == 0.0;
  if (scale < -exact_power || scale > exact_power) return false;
  double v = static_cast<double>(digits);
  v = scale < 0 ? v / powers_of_ten[-scale] : v * powers_of_ten[scale];
  return (negative ? -v : v) == d;
}

// A number spelling as sign, significant digits and the exponent of the last digit, read without
// allocating; false for spellings too long for the buffer, which take the general path.
struct Decimal {
  static constexpr std::size_t capacity = 40;
  bool negative = false;
  char digits[capacity];
  std::size_t count = 0;
  long long exponent = 0;
};

bool decompose(std::string_view s, Decimal& d) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  long long fraction_digits = 0;
  bool fraction = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (fraction) ++fraction_digits;
    if (d.count == 0 && c == '0') continue;
    if (d.count == Decimal::capacity) return false;
    d.digits[d.count++] = c;
  }
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative_exponent = s[i++] == '-';
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > 1'000'000'000) return false;
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (i != s.size()) return false;
  std::size_t trailing = 0;
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count, ++trailing;
  d.exponent = exponent - fraction_digits + static_cast<long long>(trailing);
  return true;
}

// Whether two spellings name the same decimal value; none when one is too long to tell here.
std::optional<bool> same_decimal(std::string_view a, std::string_view b) {
  Decimal x, y;
  if (!decompose(a, x) || !decompose(b, y)) return std::nullopt;
  if (x.count == 0 || y.count == 0) return x.count == y.count;
  return x.negative == y.negative && x.count == y.count && x.exponent == y.exponent &&
         std::string_view(x.digits, x.count) == std::string_view(y.digits, y.count);
}

}  // namespace

bool rounded(std::string_view spelling, const Number& n) {
  if (!n.is_f64()) return false;
  const double d = n.raw_f64();
  if (exactly_held(spelling, d)) return false;
  char buffer[40];
  // Scientific form: the plain form writes large integral doubles with all their exact digits.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  (void)ec;
  const std::string_view writing(buffer, static_cast<std::size_t>(end - buffer));
  if (writing == spelling) return false;
  if (auto same = same_decimal(spelling, writing)) return !*same;
  return canonical_number(spelling) != canonical_number(writing);
}

}  // namespace quorvel::value
