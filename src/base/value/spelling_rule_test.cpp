#include "base/value/spelling_rule.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/value/number_text.hpp"

namespace quorvel::value {
namespace {

TEST(Rounded, KeepsOnlySpellingsThatSayMore) {
  struct Case {
    const char* spelling;
    double value;
    bool rounded;
  } cases[] = {
      {"0.1", 0.1, false},
      {"-157.73148642749888", -157.73148642749888, false},
      {"0.10000000000000001", 0.1, true},
      {"0.1000000000000000000001", 0.1, true},
      {"1.500", 1.5, false},
      {"1e400", 1.7976931348623157e308, true},
      {"1E2", 100.0, false},
      {"+2.5e-3", 2.5e-3, false},
      {"-0.0", -0.0, false},
      {"9007199254740993", 9007199254740992.0, true},
      {"123456789012345678", 123456789012345678.0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(rounded(c.spelling, *Number::from_f64(c.value)), c.rounded) << c.spelling;
  EXPECT_FALSE(rounded("12", Number::from_i64(12)));
}

// YAML kept a spelling when its canonical text differed from that of the double's shortest
// writing; it now asks `rounded`, which must answer alike for every spelling YAML reads as a
// finite double: signs, points without digits on one side, exponents, underflow to zero.
TEST(Rounded, AgreesWithCanonicalTextsOnYamlSpellings) {
  const char* spellings[] = {".5", "1.", "+.5e3", "-1.5E+3", "00012.5000", "1.0e5", "0.10000000000000001",
                             "12e100", "1e-400", "-1e-400", "-0.0", "+0", "123456789012345678", "9007199254740993",
                             "1.7976931348623157e308", "4.9e-324", "2.4703282292062328e-324", "0.30000000000000004",
                             "3.141592653589793238462643383279", "1e22", "1e23", "100000000000000000000000.0"};
  for (const char* spelling : spellings) {
    std::string_view body = spelling;
    const bool negative = body.starts_with('-');
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    double d = 0.0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
    ASSERT_EQ(end, body.data() + body.size()) << spelling;
    if (ec == std::errc::result_out_of_range) d = 0.0;  // only underflows stand in this list
    if (negative) d = -d;
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
    const bool differs = canonical_number(spelling) != canonical_number(std::string_view(buffer, written));
    EXPECT_EQ(rounded(spelling, *Number::from_f64(d)), differs) << spelling;
  }
}

// The rule as it stood before it read each spelling once, in its general form: the shortcut for
// spellings of at most 15 digits that it also took answered as this does. Results must not change.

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

bool reference_rounded(std::string_view spelling, const Number& n) {
  if (!n.is_f64()) return false;
  const double d = n.raw_f64();
  char buffer[40];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  (void)ec;
  const std::string_view writing(buffer, static_cast<std::size_t>(end - buffer));
  if (writing == spelling) return false;
  if (auto same = same_decimal(spelling, writing)) return !*same;
  return canonical_number(spelling) != canonical_number(writing);
}

// Spellings around a double: its shortest, longer and shorter writings in plain and scientific
// form, with signs, zeros, underscores-free oddities and malformed tails.
std::vector<std::string> spellings_of(double d) {
  std::vector<std::string> out;
  char buffer[64];
  for (const char* format : {"%.17g", "%.16g", "%.15g", "%.14g", "%.3g", "%.17e", "%.12e", "%.20f", "%.2f", "%.30e"}) {
    std::snprintf(buffer, sizeof buffer, format, d);
    out.emplace_back(buffer);
  }
  const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.emplace_back(buffer, shortest.ptr);
  const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  out.emplace_back(buffer, scientific.ptr);
  const std::size_t plain = out.size();
  for (std::size_t i = 0; i < plain; ++i) {
    out.push_back(out[i] + "000");
    out.push_back("+" + out[i]);
    out.push_back("00" + out[i]);
    out.push_back(out[i] + "e1001");
    out.push_back(out[i] + "x");
  }
  return out;
}

TEST(Rounded, AgreesWithTheRuleItReplaced) {
  std::vector<std::string> odd = {"",      "-",        "+",          ".",          "e5",          "1e",    "1e+",
                                  "1.2.3", "0",        "-0",         "000.000",    "1e1000",      "1e-1000",
                                  "5e-324", "1e1000000001", "1e1000000000", "0.000000000000000000000001",
                                  std::string(45, '7') + ".5", "1" + std::string(44, '0'), "1_0", "inf", "nan",
                                  "1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324",
                                  "123456789012345.6", "1234567890123456", "100000000000000000000000",
                                  "1e22", "1e23", "0.3", "0.30000000000000004", "1.0e-22", "1.0e-23"};
  std::mt19937_64 random(28);
  std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 0.3, 1e22, 1e23, 5e-324, 1.7976931348623157e308, 100.0, 1.5};
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0, static_cast<int>(random() % 80) - 60));
    values.push_back((static_cast<double>(random() % 100000000) - 50000000.0) / 1000.0);
  }
  std::size_t checked = 0;
  for (const double d : values) {
    const Number n = *Number::from_f64(d);
    std::vector<std::string> spellings = spellings_of(d);
    spellings.insert(spellings.end(), odd.begin(), odd.end());
    for (const std::string& s : spellings) {
      ASSERT_EQ(rounded(s, n), reference_rounded(s, n)) << s << " for " << d;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100000u);
}

}  // namespace
}  // namespace quorvel::value
