/*
 * Runs parse_tolerance over tables of accepted and refused texts, checking the exact value or the
 * exact message. A reworded message therefore fails here too.
 */
#include "core/text_numbers/tolerance.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::comparison::text_numbers {
namespace {

TEST(ParseTolerance, Accepted) {
  struct Case {
    const char* text;
    std::optional<double> tolerance;
  };
  // Blank text, including the UTF-8 em space \xE2\x80\x83, succeeds with no tolerance, which is
  // different from a tolerance of 0. 1e-400 is too small for a double and becomes 0.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},
      {"0", 0.0},
      {"-0", 0.0},
      {" 0.01 ", 0.01},
      {"+2.5", 2.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e-3", 0.001},
      {"1E2", 100.0},
      {"1e-400", 0.0},
  };
  for (const Case& c : cases) {
    const auto read = parse_tolerance(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.tolerance) << c.text;
    // -0.0 equals 0.0, so the comparison above cannot see a leftover sign; signbit can.
    if (*read) {
      EXPECT_FALSE(std::signbit(**read)) << c.text;
    }
  }
}

TEST(ParseTolerance, Refused) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The sign picks the message for huge values: 1e400 and inf are too large, while -1e400 and -inf
  // are refused like -1. Outer spaces are gone from the quoted text, but the one inside 1 000
  // stays.
  const Case cases[] = {
      {"-1", "The number tolerance \"-1\" is not a number of 0 or more, such as 0.01"},
      {" abc ", "The number tolerance \"abc\" is not a number of 0 or more, such as 0.01"},
      {"NaN", "The number tolerance \"NaN\" is not a number of 0 or more, such as 0.01"},
      {"-inf", "The number tolerance \"-inf\" is not a number of 0 or more, such as 0.01"},
      {"1 000", "The number tolerance \"1 000\" is not a number of 0 or more, such as 0.01"},
      {"0x10", "The number tolerance \"0x10\" is not a number of 0 or more, such as 0.01"},
      {"1e", "The number tolerance \"1e\" is not a number of 0 or more, such as 0.01"},
      {".", "The number tolerance \".\" is not a number of 0 or more, such as 0.01"},
      {"inf", "The number tolerance \"inf\" is larger than a number can be; give one such as 0.01"},
      {"+Infinity", "The number tolerance \"+Infinity\" is larger than a number can be; give one such as 0.01"},
      {"1e400", "The number tolerance \"1e400\" is larger than a number can be; give one such as 0.01"},
      {"-1e400", "The number tolerance \"-1e400\" is not a number of 0 or more, such as 0.01"},
  };
  for (const Case& c : cases) {
    const auto read = parse_tolerance(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.message);
  }
}

}  // namespace
}  // namespace quorvel::comparison::text_numbers
