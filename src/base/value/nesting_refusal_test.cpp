/*
 * Checks that the side is lowered inside the sentence while the format keeps its capitals, and
 * that the error counts as beyond limits.
 */
#include "base/value/nesting_refusal.hpp"

#include <gtest/gtest.h>

namespace quorvel::value {
namespace {

TEST(NestingRefusal, NamesTheSideInLowerCase) {
  const auto e = nesting_refusal("Right", "JSON", 500);
  EXPECT_EQ(e.kind(), errors::AppError::Kind::ComparisonIncomplete);
  EXPECT_TRUE(e.beyond_limits());
  EXPECT_EQ(e.message(), "The right JSON is nested more than 500 levels deep, which is not supported");
}

}  // namespace
}  // namespace quorvel::value
