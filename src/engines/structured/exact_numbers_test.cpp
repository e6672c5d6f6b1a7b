/*
 * Checks exact number comparison on numbers as a reader delivers them. Most tests read small JSON
 * texts, build a spelling table from the reader's list or from one made by hand, and compare nodes
 * picked by position. Where both numbers sit in one document, the right side of the table is an
 * empty node with an empty list. The last tests run the whole comparison and check what its
 * records show.
 */
#include "engines/structured/exact_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::lines_of;
using testing::read_json;

struct NumberPair {
  const char* left;
  const char* right;
  double tolerance;
  bool alike;
};

// Each document is [left, right]; the table holds the spellings the reader kept.
TEST(NumbersAlike, ExactDecimalsAndTolerance) {
  // With tolerance 0 or below only equal values are alike, so 2 and 3 fail at -1. The limit itself
  // is included: 10 and 11 pass at 1. The 1e400 rows cover numbers whose doubles are both
  // infinity: equal spellings are alike, and 2e400 is too far off even at 1e300.
  const NumberPair cases[] = {
      {"1", "1.0", 0, true},
      {"1e2", "100", 0, true},
      {"1e3", "1000", 0, true},
      {"0.1", "0.1000000000000000000001", 0, false},
      {"12345678901234567890", "12345678901234567890.0", 0, true},
      {"18446744073709551615", "18446744073709551614", 0, false},
      {"1.2", "1.6", 0.5, true},
      {"1.2", "1.8", 0.5, false},
      {"10", "11", 1.5, true},
      {"10", "12", 1.5, false},
      {"10", "11", 1, true},
      {"2", "3", 0, false},
      {"2", "3", -1, false},
      {"0.30000000000000004", "0.3", 1e-9, true},
      {"1e400", "1e400", 0, true},
      {"1e400", "2e400", 1e300, false},
  };
  for (const auto& c : cases) {
    // The numbers go in as text, because a double literal would already have lost the digits under
    // test.
    const std::string text = std::string("[") + c.left + "," + c.right + "]";
    const auto read = read_json(text);
    const auto table = exact_numbers_at(read.value, read.spellings, value::Node(), {});
    domain::StructuredCompareOptions options;
    options.numeric_tolerance = c.tolerance;
    const auto items = read.value.items();
    EXPECT_EQ(numbers_alike(items[0], items[1], options, table), c.alike) << text << " within " << c.tolerance;
  }
}

// The check of bits first gives what the check by value gives, on two readings of each pair.
TEST(NumbersEqual, SameBitsAgreeWithTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1"},       {"1", "1.0"},      {"-0", "0"},        {"-0.0", "0.0"},   {"0.0", "0.0"},
      {"1.5", "1.5"},   {"1.5", "1.25"},   {"-7", "-7"},       {"-7", "7"},       {"1e2", "100"},
      {"1e400", "1e400"}, {"1e400", "2e400"}, {"0.1", "0.1000000000000000000001"},
      {"12345678901234567890123", "12345678901234567890123"}, {"18446744073709551615", "18446744073709551615"},
      {"0.30000000000000004", "0.30000000000000004"}, {"-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& [left, right] : cases) {
    const auto l = read_json(std::string("[") + left + "]");
    const auto r = read_json(std::string("[") + right + "]");
    const auto table = exact_numbers_at(l.value, l.spellings, r.value, r.spellings);
    const value::Node& a = l.value.items()[0];
    const value::Node& b = r.value.items()[0];
    // No fixed answer is expected, only that the shortcut and the full check agree, whichever node
    // comes first.
    EXPECT_EQ(numbers_equal(a, b, table), numbers_equal_by_value(a, b, table)) << left << " against " << right;
    EXPECT_EQ(numbers_equal(b, a, table), numbers_equal_by_value(b, a, table)) << right << " against " << left;
  }
}

// A spelling listed apart tells nodes of the same bits apart, so the bits alone do not decide.
TEST(NumbersEqual, ListedSpellingsOutweighTheBits) {
  const auto l = read_json("[1]");
  const auto r = read_json("[1]");
  const value::Node& a = l.value.items()[0];
  const value::Node& b = r.value.items()[0];
  ASSERT_TRUE(a.same_bits(b));
  const auto table = exact_numbers_at(l.value, value::SpellingTable{{"/0", "1.0000000000000000000001"}}, r.value, {});
  // The left node stands for 1.0000000000000000000001 and the right for plain 1; with both lists
  // empty, as below, the bits decide.
  EXPECT_FALSE(numbers_equal(a, b, table));
  EXPECT_TRUE(numbers_equal(a, b, exact_numbers_at(l.value, {}, r.value, {})));
}

TEST(NumbersAlike, SpelledIntegersWhoseDifferenceOverflowsAreNotAlike) {
  // Both spellings are exact integers within 128 bits; their difference is not.
  const auto read = read_json("[1.5e38, -1.5e38, 1.5e38]");
  // The third spelling writes the value of the first in another way, so that pair is equal before
  // any tolerance is asked.
  const value::SpellingTable spellings{{"/0", "1.5e38"}, {"/1", "-1.5e38"}, {"/2", "15e37"}};
  const auto table = exact_numbers_at(read.value, spellings, value::Node(), {});
  domain::StructuredCompareOptions options;
  options.numeric_tolerance = 1e300;
  const auto items = read.value.items();
  // The difference is 3e38, above the 128-bit limit of about 1.7e38. The true distance lies far
  // within 1e300, so this pins the rule that an overflowing difference counts as not alike.
  EXPECT_FALSE(numbers_alike(items[0], items[1], options, table));
  EXPECT_TRUE(numbers_alike(items[0], items[2], options, table));
}

TEST(NumberTextsAlike, SingleNumbersWithinTolerance) {
  EXPECT_TRUE(number_texts_alike("3.0", "3", 0.1));
  EXPECT_FALSE(number_texts_alike("3.0", "3", 0));
  EXPECT_FALSE(number_texts_alike("3.0 m", "3 m", 1));
  EXPECT_TRUE(number_texts_alike(" 1.2 ", "1.5", 0.5));
  // Forms JSON does not allow, a leading plus and a bare point, still read as 5 on both sides.
  EXPECT_TRUE(number_texts_alike("+5", ".5e1", 0.1));
  EXPECT_FALSE(number_texts_alike("1e", "1", 1));
  EXPECT_FALSE(number_texts_alike("5.", "5", 1));
  EXPECT_FALSE(number_texts_alike("1e400", "1", 1));
  // Exact integers far apart: the 128-bit difference overflows, so they are not alike.
  EXPECT_FALSE(number_texts_alike("170141183460469231731687303715884105727", "-170141183460469231731687303715884105727",
                                  1e300));
}

TEST(ExactInteger, FromSpellingsAndForms) {
  const auto read = read_json("[1.5e1, 1.25e1, 1e39, 7, -3, 2.5, 1e38]");
  const auto table = exact_numbers_at(read.value, read.spellings, value::Node(), {});
  const auto items = read.value.items();
  // Doubles without a recorded spelling have no exact integer.
  EXPECT_FALSE(exact_integer(items[0], table));
  EXPECT_EQ(exact_integer(items[3], table), Int128(7));
  EXPECT_EQ(exact_integer(items[4], table), Int128(-3));
  EXPECT_FALSE(exact_integer(items[5], table));

  // Same nodes, now with spellings: 1.5e1 is 15, 1.25e1 is 12.5, 1e39 passes the 128-bit limit,
  // and 1e38 stays under it.
  const value::SpellingTable spelled{{"/0", "1.5e1"}, {"/1", "1.25e1"}, {"/2", "1e39"}, {"/6", "1e38"}};
  const auto exact = exact_numbers_at(read.value, spelled, value::Node(), {});
  EXPECT_EQ(exact_integer(items[0], exact), Int128(15));
  EXPECT_FALSE(exact_integer(items[1], exact));
  EXPECT_FALSE(exact_integer(items[2], exact));
  EXPECT_TRUE(exact_integer(items[6], exact));
}

TEST(ExactNumbersAt, PointersFindNodesAndSkipTheRest) {
  const auto read = read_json(R"({"a/b":{"~":[0, 1]},"s":"x"})");
  // ~1 stands for a slash and ~0 for a tilde, so the first pointer reaches the second item under
  // "a/b" and "~". The entry for s finds a string and the last finds nothing, and both are
  // dropped.
  const value::SpellingTable spellings{{"/a~1b/~0/1", "1.0000000000000000000001"}, {"/s", "2"}, {"/missing", "3"}};
  const auto table = exact_numbers_at(read.value, spellings, value::Node(), {});
  const value::Node& one = read.value.get("a/b")->get("~")->items()[1];
  EXPECT_EQ(table.spelling(one), "1.0000000000000000000001");
  EXPECT_EQ(table.spelling(*read.value.get("s")), "");
  EXPECT_EQ(table.spelling(read.value.get("a/b")->get("~")->items()[0]), "");
}

TEST(CompareNumbers, DescriptionsShowSpellingsOnlyWhenNeeded) {
  // Only the right number needs its spelling, yet the description then shows both values.
  EXPECT_EQ(lines_of(R"({"x":0.1})", R"({"x":0.1000000000000000000001})"),
            (std::vector<std::string>{"changed $.x | Value at $.x changed from 0.1 to 0.1000000000000000000001"}));
  EXPECT_EQ(lines_of("[9007199254740993]", "[9007199254740995]"),
            (std::vector<std::string>{"changed $[0] | Value at $[0] changed from 9007199254740993 to 9007199254740995"}));
  // Neither number needs an exact description, so the values are left out.
  EXPECT_EQ(lines_of("[2]", "[3]"), (std::vector<std::string>{"changed $[0] | Value at $[0] changed"}));
  EXPECT_TRUE(lines_of("[1, 1e2, 12345678901234567890123]", "[1.0, 100, 12345678901234567890123.0]").empty());
}

TEST(CompareNumbers, BeyondDoubleIsReportedByItsSpelling) {
  const auto differences = testing::differences_of("[1e400]", "[1]");
  ASSERT_EQ(differences.size(), 1u);
  // The value is reported as a string because no double holds it, while the type still says
  // number.
  EXPECT_EQ(differences[0].left_value, value::Value("1e400"));
  EXPECT_EQ(differences[0].right_value, value::Value(1));
  EXPECT_EQ(differences[0].left_type, "number");
}

}  // namespace
}  // namespace quorvel::comparison::structured
