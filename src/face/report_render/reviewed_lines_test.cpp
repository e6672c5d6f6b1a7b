/*
 * Checks that a difference with two line numbers lands on both sides and a one-sided one only on
 * its own.
 */
#include "face/report_render/reviewed_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::export_ {
namespace {

TEST(ReviewedLines, LineNumbersOfEachSide) {
  std::vector<domain::LineDifference> reviewed(3);
  reviewed[0].left_line = 2;
  reviewed[0].right_line = 3;
  reviewed[1].right_line = 7;  // an addition
  reviewed[2].left_line = 9;   // a removal
  const patch::generate::ChosenLines chosen = reviewed_lines(reviewed);
  EXPECT_EQ(chosen.left, (std::set<std::uint64_t>{2, 9}));
  EXPECT_EQ(chosen.right, (std::set<std::uint64_t>{3, 7}));
  // An empty span leaves both sides as they were built.
  EXPECT_EQ(reviewed_lines({}), patch::generate::ChosenLines{});
}

}  // namespace
}  // namespace quorvel::export_
