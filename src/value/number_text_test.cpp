/*
 * Pins down the decimal text helpers with numbers that a double or a 64-bit integer cannot hold,
 * so that an implementation going through either type fails. Canonical texts are checked from a
 * table, shifted integers by single sums, and the ordering by comparing each pair from a sorted
 * list.
 */
#include "value/number_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::value {
namespace {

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

// The long cases force a carry or borrow through the whole text, so the length changes: forty
// nines plus 1 gain a digit, and 1 followed by 39 zeros loses one when 3 is taken away.
TEST(ShiftedInteger, ExactForAnyLength) {
  EXPECT_EQ(shifted_integer("12", 3), "15");
  EXPECT_EQ(shifted_integer("-12", 3), "-9");
  EXPECT_EQ(shifted_integer("+0012", -20), "-8");
  EXPECT_EQ(shifted_integer("", 4), "4");
  EXPECT_EQ(shifted_integer("1x", 4), "4");
  const std::string forty = "1000000000000000000000000000000000000000";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(shifted_integer(forty, -3), "999999999999999999999999999999999999997");
  EXPECT_EQ(shifted_integer("-" + forty, -3), "-1000000000000000000000000000000000000003");
  EXPECT_EQ(shifted_integer("9999999999999999999999999999999999999999", 1), "1" + std::string(40, '0'));
  EXPECT_EQ(shifted_integer("99999999999999999999999999999999999", 1), "1" + std::string(35, '0'));
}

TEST(CompareDecimals, OrdersByExactValue) {
  // Must stay strictly ascending, since the expected result is the order of the indices; i equal
  // to j checks each spelling against itself.
  const std::vector<std::string_view> ascending = {"-1e400", "-2", "-1.5", "0", "0.001", "1e-2", "1", "1e400"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j)
      EXPECT_EQ(compare_decimals(ascending[i], ascending[j]), i <=> j) << ascending[i] << " " << ascending[j];
  }
  EXPECT_EQ(compare_decimals("1", "1.000"), std::strong_ordering::equal);
  EXPECT_EQ(compare_decimals("-0", "0.0"), std::strong_ordering::equal);
  // As doubles these two are the same value, and both numbers of each pair below would underflow
  // to zero.
  EXPECT_EQ(compare_decimals("0.30000000000000001", "0.3"), std::strong_ordering::greater);
  EXPECT_EQ(compare_decimals("1e-400", "1e-401"), std::strong_ordering::greater);
  EXPECT_EQ(compare_decimals("-1e-400", "-1e-401"), std::strong_ordering::less);
}

}  // namespace
}  // namespace quorvel::value
