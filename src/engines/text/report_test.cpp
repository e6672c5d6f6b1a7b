/*
 * Fills a default report to its limit and pushes one more record, to show that counting goes on
 * when keeping stops.
 */
#include "engines/text/report.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text {
namespace {

TEST(Report, KeepsFiftyThousandAndCountsAll) {
  Report report;
  EXPECT_EQ(report.step_budget, 20'000'000u);
  domain::LineDifference added;
  added.change_type = domain::LineChangeType::Added;
  // The record is passed by value, so one object can be pushed repeatedly and each kept copy gets
  // its own id.
  for (int i = 0; i < 50'000; ++i) report.push(added);
  EXPECT_EQ(report.differences.size(), 50'000u);
  EXPECT_EQ(report.differences.back().id, 49'999u);
  EXPECT_EQ(report.left_out, 0u);

  domain::LineDifference removed;
  removed.change_type = domain::LineChangeType::Removed;
  report.push(removed);
  EXPECT_EQ(report.differences.size(), 50'000u);
  EXPECT_EQ(report.left_out, 1u);
  EXPECT_EQ(report.summary.added, 50'000u);
  EXPECT_EQ(report.summary.removed, 1u);
  EXPECT_EQ(report.summary.changed, 0u);
}

}  // namespace
}  // namespace quorvel::comparison::text
