/*
 * Pins the decimal text helpers to worked examples: canonical spellings, integer texts plus an
 * offset, ordering by value, 128-bit integers and the shortest digits of doubles. Several cases
 * lie beyond what a 64-bit integer or a double can hold, so a shortcut through either type would
 * fail them. The last test passes the digits and exponent of shortest_digits on to both append
 * helpers, so the three are checked as one chain.
 */
#include "base/value/number_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::value {
namespace {

// The exponent belongs to the last digit kept, not the first: 0.015 keeps 15 and gives 15e-3. Zero
// loses both sign and exponent, surrounding spaces are ignored, and an "e" without digits counts
// as exponent 0.
TEST(CanonicalNumber, SameNumberSameText) {
  struct Case {
    std::string_view spelling;
    std::string_view canonical;
  } cases[] = {
      {"1", "1e0"},      {"1.0", "1e0"},      {"+1", "1e0"},          {"10e-1", "1e0"},
      {"0.1e1", "1e0"},  {"100", "1e2"},      {"0.015", "15e-3"},     {"-2.50", "-25e-1"},
      {"0.000", "0"},    {"-0", "0"},         {"-0.0", "0"},          {" +001.2500e+02 ", "125e0"},
      {"5.", "5e0"},     {".5", "5e-1"},      {"1e", "1e0"},          {"1E400", "1e400"},
      {"1e-400", "1e-400"}, {"18446744073709551616", "18446744073709551616e0"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_number(c.spelling), c.canonical) << c.spelling;
}

TEST(ShiftedInteger, ExactForAnyLength) {
  EXPECT_EQ(shifted_integer("12", 3), "15");
  EXPECT_EQ(shifted_integer("-12", 3), "-9");
  EXPECT_EQ(shifted_integer("+0012", -20), "-8");
  EXPECT_EQ(shifted_integer("", 4), "4");
  EXPECT_EQ(shifted_integer("1x", 4), "4");
  const std::string forty = "1000000000000000000000000000000000000000";
  ASSERT_EQ(forty.size(), 40u);
  // The borrow runs through all 39 zeros and uses up the leading 1, so the result is one digit
  // shorter.
  EXPECT_EQ(shifted_integer(forty, -3), "999999999999999999999999999999999999997");
  EXPECT_EQ(shifted_integer("-" + forty, -3), "-1000000000000000000000000000000000000003");
  // A carry out of the first digit makes the text longer: 40 nines plus 1 give a 1 and 40 zeros.
  EXPECT_EQ(shifted_integer("9999999999999999999999999999999999999999", 1), "1" + std::string(40, '0'));
  EXPECT_EQ(shifted_integer("99999999999999999999999999999999999", 1), "1" + std::string(35, '0'));
}

TEST(CompareDecimals, OrdersByExactValue) {
  // Strictly ascending, with no two equal values, because the order of two indexes serves as the
  // expected order of their spellings.
  const std::vector<std::string_view> ascending = {"-1e400", "-2", "-1.5", "0", "0.001", "1e-2", "1", "1e400"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j)
      EXPECT_EQ(compare_decimals(ascending[i], ascending[j]), i <=> j) << ascending[i] << " " << ascending[j];
  }
  EXPECT_EQ(compare_decimals("1", "1.000"), std::strong_ordering::equal);
  EXPECT_EQ(compare_decimals("-0", "0.0"), std::strong_ordering::equal);
  // Read as doubles, these two spellings would be the same value.
  EXPECT_EQ(compare_decimals("0.30000000000000001", "0.3"), std::strong_ordering::greater);
  // Both are too small for a double and would become zero there; the negative pair below must
  // order the other way round.
  EXPECT_EQ(compare_decimals("1e-400", "1e-401"), std::strong_ordering::greater);
  EXPECT_EQ(compare_decimals("-1e-400", "-1e-401"), std::strong_ordering::less);
}

TEST(IntegerText, AnyMagnitudeWithItsSign) {
  const UInt128 two_to_64 = UInt128(1) << 64;
  EXPECT_EQ(integer_text(0), "0");
  EXPECT_EQ(integer_text(7, true), "-7");
  EXPECT_EQ(integer_text(18446744073709551615u), "18446744073709551615");
  EXPECT_EQ(integer_text(two_to_64), "18446744073709551616");
  // The magnitude 2^127 is one more than a signed 128-bit integer can hold as a positive number,
  // hence the separate sign.
  EXPECT_EQ(integer_text(UInt128(1) << 127, true), "-170141183460469231731687303715884105728");
  EXPECT_EQ(integer_text(~UInt128(0)), "340282366920938463463374607431768211455");
}

// JSON text, SQLite reals and structured paths write doubles from the same digits: plain with
// ".0" after whole numbers, plain without, or a mantissa with an exponent each their own way.
TEST(ShortestDigits, DigitsAndThePowerOfTheFirst) {
  // Empty plain texts mark the rows whose plain notation is not checked, as it would run to
  // hundreds of digits.
  const struct {
    double value;
    std::string_view digits;
    int exponent;
    std::string_view plain_point_zero;
    std::string_view plain;
    std::string_view mantissa;
  } cases[] = {
      {1.0, "1", 0, "1.0", "1", "1"},
      {-1.5, "15", 0, "1.5", "1.5", "1.5"},
      {1234.5, "12345", 3, "1234.5", "1234.5", "1.2345"},
      {1e21, "1", 21, "1000000000000000000000.0", "1000000000000000000000", "1"},
      {0.001, "1", -3, "0.001", "0.001", "1"},
      {-2.5e-7, "25", -7, "0.00000025", "0.00000025", "2.5"},
      {0.1 + 0.2, "30000000000000004", -1, "0.30000000000000004", "0.30000000000000004", "3.0000000000000004"},
      {1.7976931348623157e308, "17976931348623157", 308, "", "", "1.7976931348623157"},
      {5e-324, "5", -324, "", "", "5"},
      {0.0, "0", 0, "0.0", "0", "0"},
  };
  for (const auto& c : cases) {
    const ShortestDigits shortest = shortest_digits(c.value);
    // The sign is kept apart from the digits, so the texts expected for -1.5 carry no "-".
    EXPECT_EQ(shortest.negative, c.value < 0) << c.value;
    EXPECT_EQ(shortest.text(), c.digits) << c.value;
    EXPECT_EQ(shortest.exponent, c.exponent) << c.value;
    std::string mantissa;
    append_mantissa(mantissa, shortest.text());
    EXPECT_EQ(mantissa, c.mantissa) << c.value;
    if (c.plain.empty()) continue;
    std::string point_zero;
    append_plain_digits(point_zero, shortest.text(), shortest.exponent, true);
    EXPECT_EQ(point_zero, c.plain_point_zero) << c.value;
    std::string plain;
    append_plain_digits(plain, shortest.text(), shortest.exponent, false);
    EXPECT_EQ(plain, c.plain) << c.value;
  }
}

}  // namespace
}  // namespace quorvel::value
