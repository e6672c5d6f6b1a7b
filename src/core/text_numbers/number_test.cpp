/*
 * Checks how numbers are found in a line, lifted out of its wording, compared under a tolerance
 * and put in order. The results feed one another: number_spans gives the spans, numbers_taken_out
 * splits a line into wording and numbers, and lines_alike compares those. The comparison tables
 * read their spellings through number_in, so a change in what counts as a number can fail the
 * tolerance tests as well.
 */
#include "core/text_numbers/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel::comparison::text_numbers {
namespace {

// The spellings of the numbers number_spans finds.
std::vector<std::string> spellings_found(std::string_view line) {
  std::vector<std::string> out;
  for (const NumberSpan& span : number_spans(line)) out.emplace_back(line.substr(span.start, span.end - span.start));
  return out;
}

TEST(NumberSpans, WhatCountsAsANumber) {
  struct Case {
    const char* line;
    std::vector<std::string> numbers;
  };
  // Letters touching the digits rule a number out, non-ASCII ones included, and no part of 1.5e+3y
  // is salvaged. A sign right after a letter or digit is not taken: a-5 gives 5, while --3 gives
  // -3. 1e400 overflows a double and is skipped, but 1e-400 underflows and stays.
  const Case cases[] = {
      {"x=-3.5e-2, y=+4", {"-3.5e-2", "+4"}},
      {"id7 7id", {}},
      {"ver2.0 2.0", {"2.0"}},
      {"abc123 x2 ver1.2", {}},
      {"-5", {"-5"}},
      {"a-5", {"5"}},
      {"3-5", {"3", "5"}},
      {"1.2.3", {"1.2", "3"}},
      {"1,000", {"1", "000"}},
      {"12px 1e 12% 1.5e3 1.", {"12", "1.5e3", "1"}},
      {"1e400 and 2", {"2"}},
      {"1e-400", {"1e-400"}},
      {"-.5 +.25 .75", {"-.5", "+.25", ".75"}},
      {"a.5", {".5"}},
      {"x 1.5e+3y 7", {"7"}},
      {"caf\xC3\xA9" "5 5\xC3\xA9 5", {"5"}},
      {"--3 +-3", {"-3", "-3"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spellings_found(c.line), c.numbers) << c.line;
}

TEST(NumberSpans, ValuesAndExactIntegers) {
  const auto spans = number_spans("x=-3.5e-2, y=+4 z=-170141183460469231731687303715884105728 w=170141183460469231731687303715884105728");
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_DOUBLE_EQ(spans[0].number.value, -0.035);
  EXPECT_FALSE(spans[0].number.integer);
  EXPECT_EQ(spans[0].start, 2u);
  EXPECT_EQ(spans[0].end, 9u);
  EXPECT_EQ(spans[1].number.value, 4.0);
  ASSERT_TRUE(spans[1].number.integer);
  EXPECT_TRUE(*spans[1].number.integer == 4);
  // The smallest signed 128-bit integer is exact; one more than the largest is not.
  ASSERT_TRUE(spans[2].number.integer);
  // Builds 2^127 - 1 as (2^126 - 1) * 2 + 1, since 2^127 itself does not fit the type. The
  // smallest value is then -largest - 1, with no step overflowing.
  const Int128 largest = ((static_cast<Int128>(1) << 126) - 1) * 2 + 1;
  EXPECT_TRUE(*spans[2].number.integer == -largest - 1);
  // 2^127 is one past the largest signed value, so only the double remains. It is a power of two,
  // which a double holds exactly, hence the strict comparison.
  EXPECT_FALSE(spans[3].number.integer);
  EXPECT_EQ(spans[3].number.value, std::ldexp(1.0, 127));
}

TEST(NumbersTakenOut, WordingAndNumbers) {
  const LineWithNumbers taken = numbers_taken_out("x 1.5e3 y");
  EXPECT_EQ(taken.wording, std::string("x \x01 y"));
  ASSERT_EQ(taken.numbers.size(), 1u);
  EXPECT_EQ(taken.numbers[0].value, 1500.0);
  EXPECT_FALSE(taken.numbers[0].integer);

  const LineWithNumbers none = numbers_taken_out("a1 b");
  EXPECT_EQ(none.wording, "a1 b");
  EXPECT_TRUE(none.numbers.empty());

  const LineWithNumbers negative = numbers_taken_out("v -7");
  EXPECT_EQ(negative.wording, std::string("v \x01"));
  ASSERT_EQ(negative.numbers.size(), 1u);
  ASSERT_TRUE(negative.numbers[0].integer);
  EXPECT_TRUE(*negative.numbers[0].integer == -7);

  // Each line keeps its own entry, so a line without numbers gives an empty list and positions
  // still match the input.
  const std::vector<std::string_view> lines{"a 1", "b"};
  const NumbersOfLines all = numbers_taken_out_of_all(lines);
  EXPECT_EQ(all.wordings, (std::vector<std::string>{std::string("a \x01"), "b"}));
  ASSERT_EQ(all.numbers.size(), 2u);
  EXPECT_EQ(all.numbers[0].size(), 1u);
  EXPECT_TRUE(all.numbers[1].empty());
}

// Reads a spelling that must hold exactly one number. EXPECT is used because a failing ASSERT
// returns no value, which this function needs; the default Number avoids reading an empty vector.
Number number_in(std::string_view spelling) {
  const auto spans = number_spans(spelling);
  EXPECT_EQ(spans.size(), 1u) << spelling;
  return spans.empty() ? Number{} : spans[0].number;
}

TEST(NumbersAlike, ToleranceRule) {
  struct Case {
    const char* a;
    const char* b;
    double tolerance;
    bool alike;
  };
  // Integers compare exactly, so 10 and 11 are not within 0.999. Fractions get a little slack:
  // 1.03 - 1.02 comes out as about 0.010000000000000009 in doubles, yet passes at 0.01. A distance
  // equal to the tolerance is alike, as -1 and 1 at 2 show.
  const Case cases[] = {
      {"10", "11", 1, true},
      {"10", "11", 0, false},
      {"11", "10", 0.999, false},
      {"1.0", "1", 0, true},
      {"0.30000000000000004", "0.3", 0, true},
      {"1.02", "1.03", 0.01, true},
      {"-1", "1", 2, true},
      {"-1", "1", 1.5, false},
      {"1e3", "1000.5", 0.5, true},
      {"1e3", "1000.6", 0.5, false},
      // Equal as doubles, yet exactly 1 apart.
      {"9007199254740993", "9007199254740992", 0.5, false},
      {"9007199254740993", "9007199254740992", 1, true},
      // The exact difference of the two extremes does not fit in 128 bits.
      {"170141183460469231731687303715884105727", "-170141183460469231731687303715884105728", 1e300, false},
      {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105727", 1, true},
      {"1e308", "-1e308", 1e300, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numbers_alike(number_in(c.a), number_in(c.b), c.tolerance), c.alike) << c.a << " " << c.b << " " << c.tolerance;
  }
}

TEST(NumbersAlike, IntegersBeyond128BitsByTheirDigits) {
  struct Case {
    std::string a;
    std::string b;
    double tolerance;
    bool alike;
  };
  // Forty digits are more than 128 bits can hold, and both values round to the same double, so
  // their difference of 1 shows only in the digits.
  const std::string forty = "1234567890123456789012345678901234567890";
  const std::string forty_next = "1234567890123456789012345678901234567891";
  const std::string sixty = std::string(60, '9');
  const std::string sixty_more = "1" + std::string(60, '0');  // sixty nines + 1
  const Case cases[] = {
      {forty, forty, 0, true},
      {forty, forty_next, 0, false},
      {forty, forty_next, 0.5, false},
      {forty, forty_next, 1, true},
      {forty_next, forty, 1, true},
      // Leading zeros and a plus sign do not change the value.
      {("+000" + forty), forty, 0, true},
      {sixty, sixty_more, 1, true},
      {sixty, sixty_more, 0.9, false},
      {("-" + forty), ("-" + forty_next), 1, true},
      {("-" + forty), forty, 1e300, true},
      {("-" + forty), forty, 1e39, false},
      // One side inside 128 bits, the other beyond.
      {std::string("170141183460469231731687303715884105727"), std::string("170141183460469231731687303715884105728"), 1, true},
      {std::string("170141183460469231731687303715884105727"), std::string("170141183460469231731687303715884105728"), 0, false},
      // A fraction keeps the float rule and its slack.
      {(forty + ".0"), forty_next, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numbers_alike(number_in(c.a), number_in(c.b), c.tolerance), c.alike) << c.a << " " << c.b << " " << c.tolerance;
  }
}

// integer_texts_within works on integers written as text, of a size no double can hold: 10^400
// still compares as further than 1e308 from 0. Text with a fraction is refused, even against
// itself.
TEST(NumbersAlike, IntegerTextsOfAnyLength) {
  EXPECT_TRUE(integer_texts_within("5", "-5", 10));
  EXPECT_FALSE(integer_texts_within("5", "-5", 9.5));
  EXPECT_TRUE(integer_texts_within("-0", "0", 0));
  EXPECT_FALSE(integer_texts_within("1" + std::string(400, '0'), "0", 1e308));
  EXPECT_FALSE(integer_texts_within("1.5", "1.5", 1));
}

TEST(NumbersAlike, LinesNeedEqualWordingAndCounts) {
  const LineWithNumbers a = numbers_taken_out("took 1.02 s");
  const LineWithNumbers b = numbers_taken_out("took 1.03 s");
  const LineWithNumbers c = numbers_taken_out("took 1.03 min");
  EXPECT_TRUE(lines_alike({a.wording, a.numbers}, {b.wording, b.numbers}, 0.01));
  EXPECT_FALSE(lines_alike({a.wording, a.numbers}, {b.wording, b.numbers}, 0.001));
  // The numbers would pass at 1, but s and min make the wordings differ, and the tolerance does
  // not bridge that.
  EXPECT_FALSE(lines_alike({a.wording, a.numbers}, {c.wording, c.numbers}, 1));
  // The mark byte in the text itself gives equal wordings with different counts of numbers.
  const LineWithNumbers marked = numbers_taken_out("took \x01 s");
  EXPECT_EQ(marked.wording, a.wording);
  EXPECT_FALSE(lines_alike({a.wording, a.numbers}, {marked.wording, marked.numbers}, 1));
  EXPECT_TRUE(numbers_within_tolerance({}, {}, 0));
}

TEST(NumbersOrder, TotalOrder) {
  // The built-in comparison treats -0.0 and 0.0 as equal, so it could not give this order.
  EXPECT_TRUE(total_order(-0.0, 0.0) < 0);
  EXPECT_TRUE(total_order(0.0, -0.0) > 0);
  EXPECT_TRUE(total_order(-2.0, -1.0) < 0);
  EXPECT_TRUE(total_order(1.0, 2.0) < 0);
  EXPECT_TRUE(total_order(3.5, 3.5) == 0);
  const std::vector<Number> a{{std::nullopt, 1.0, {}}, {std::nullopt, 5.0, {}}};
  const std::vector<Number> b{{std::nullopt, 1.0, {}}, {std::nullopt, 4.0, {}}, {std::nullopt, 0.0, {}}};
  const std::vector<Number> c{{std::nullopt, 1.0, {}}};
  // Places are compared from the first on: 1.0 ties, then 5.0 against 4.0 decides. Against c the
  // one shared place ties and the extra number is ignored, so a result of 0 does not mean equal
  // lists.
  EXPECT_TRUE(order_by_numbers(a, b) > 0);
  EXPECT_TRUE(order_by_numbers(a, c) == 0);
}

}  // namespace
}  // namespace quorvel::comparison::text_numbers
