/*
 * Checks the grouping around the counts where a comma first appears, where the leading group is
 * full, and at the largest 64-bit count.
 */
#include "base/value/group_digits.hpp"

#include <gtest/gtest.h>

namespace quorvel::value {
namespace {

TEST(GroupDigits, PutsACommaBetweenGroupsOfThree) {
  struct Case {
    std::uint64_t count;
    std::string text;
  };
  const Case cases[] = {
      {0, "0"},           {7, "7"},
      {999, "999"},       {1000, "1,000"},
      {1250, "1,250"},    {50000, "50,000"},
      {100000, "100,000"}, {1234567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) EXPECT_EQ(group_digits(c.count), c.text);
}

}  // namespace
}  // namespace quorvel::value
