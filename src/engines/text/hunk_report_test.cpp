/*
 * Exercises how a hunk of removed and added lines becomes counted and listed records. Some tests
 * push whole hunks through a Report and read back its records, summary and left-out count; others
 * call the ordering helpers and the changed-pair builder directly. Lines come from a
 * PendingLineMaker, whose calls take the text, the line number and, for an added line, the number
 * of left lines it follows.
 */
#include "engines/text/hunk_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/text/line_comparison_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

using Records = std::vector<std::string>;

TEST(HunkReport, SwappedEqualLinesKeepTheLongestRunInOrder) {
  PendingLineMaker make;
  auto removed = make.lines({"A", "B"}, 1);
  auto added = make.lines({"B", "A"}, 1);
  Report report;
  report.hunk(removed, added, {}, never_cancel());
  // B with B stands in order and is dropped; A with A is split into a removed and an added line.
  EXPECT_EQ(described(report.differences),
            (Records{"added -/2 at 0/- \"Line 2 added\" [|A]", "removed 1/- at -/0 \"Line 1 removed\" [A|]"}));
  EXPECT_EQ(report.summary.added, 1u);
  EXPECT_EQ(report.summary.removed, 1u);
  EXPECT_EQ(report.summary.changed, 0u);
  // The hunk call empties both vectors it is given, so a caller can gather the next hunk in them.
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(added.empty());
}

TEST(HunkReport, ReadingPositionPutsAddedLinesBeforeTheLineAfterThem) {
  PendingLineMaker make;
  const PendingLine removed_five = make.line("five", 5, 2);
  EXPECT_LT(added_position(make.line("new", 1, 4)), removed_position(removed_five));
  EXPECT_GT(added_position(make.line("new", 1, 5)), removed_position(removed_five));
  const HunkLine changed{make.line("five", 5), make.line("FIVE", 3)};
  EXPECT_EQ(changed.reading_position(), (ReadingPosition{4, 1, 3}));
  EXPECT_EQ((HunkLine{std::nullopt, make.line("x", 7, 2)}.reading_position()), (ReadingPosition{2, 0, 7}));
}

TEST(HunkReport, LongestRunInOrder) {
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  // The two pairs cross, so either alone is a longest run; the expected answer settles the tie on
  // the later one.
  EXPECT_EQ(longest_run_in_order(Pairs{{1, 2}, {2, 1}}), (std::vector<std::size_t>{1}));
  // Sorted by removed number the pairs are (1,1), (2,3), (3,2), (4,4). The run takes (3,2) rather
  // than (2,3), and the result lists input indices in ascending order, not in line order.
  EXPECT_EQ(longest_run_in_order(Pairs{{4, 4}, {1, 1}, {3, 2}, {2, 3}}), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(longest_run_in_order(Pairs{}).empty());
}

TEST(HunkReport, ChangedLinesWithManySpansShowNone) {
  // Each repeat is four characters with the changed one third, so the changed spans are {3, 4},
  // {7, 8} and so on. Equal words between them keep the spans from merging.
  const auto alternating = [](std::size_t count, char changed) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) line += std::string("a ") + changed + " ";
    return line;
  };
  PendingLineMaker make;
  std::uint64_t budget = INLINE_STEP_BUDGET;
  PendingLine left = make.line(alternating(1001, 'x'), 1);
  PendingLine right = make.line(alternating(1001, 'y'), 1);
  const domain::LineDifference many = changed_record(left, right, {}, budget);
  EXPECT_EQ(many.summary, "Line 1 changed");
  EXPECT_FALSE(many.inline_changes);
  PendingLine left_1000 = make.line(alternating(1000, 'x'), 1);
  PendingLine right_1000 = make.line(alternating(1000, 'y'), 1);
  // The budget is passed by reference and drawn down, so it is refilled to keep the first pair's
  // cost out of the second.
  budget = INLINE_STEP_BUDGET;
  const domain::LineDifference enough = changed_record(left_1000, right_1000, {}, budget);
  ASSERT_TRUE(enough.inline_changes);
  EXPECT_EQ(enough.inline_changes->left.size(), 1000u);
  EXPECT_EQ(enough.inline_changes->left[1], (domain::ColumnSpan{7, 8}));
  EXPECT_LT(budget, INLINE_STEP_BUDGET);
}

TEST(HunkReport, EqualTextsWithOtherComparedValuesAreChangedWithoutSpans) {
  PendingLineMaker make;
  PendingLine left = make.line("same", 3);
  PendingLine right = make.line("same", 4);
  // Only the compared value and the ending are altered. The texts stay equal, so there is no
  // changed token to mark, yet the pair still counts as changed.
  right.compared = "same\r\n";
  right.ending = domain::LineEnding::Crlf;
  std::uint64_t budget = INLINE_STEP_BUDGET;
  EXPECT_EQ(describe(changed_record(left, right, {}, budget)), "changed 3/4 \"Line 3 changed\" [same|same]");
  domain::TextCompareOptions endings_kept;
  endings_kept.normalize_line_endings = false;
  EXPECT_EQ(describe(changed_record(left, right, endings_kept, budget)),
            "changed 3/4 \"Line 3 line ending changed from LF to CRLF\" [same (LF)|same (CRLF)] lf>crlf");
}

TEST(HunkReport, CountsPastTheListWithoutRecords) {
  PendingLineMaker make;
  // With room for two records, the third removal goes to left_out, while the summary still counts
  // all three.
  Report report(LineLimits{.listed_differences = 2});
  auto removed = make.lines({"a", "b", "c"}, 1);
  std::vector<PendingLine> none;
  report.hunk(removed, none, {}, never_cancel());
  EXPECT_EQ(report.differences.size(), 2u);
  EXPECT_EQ(report.left_out, 1u);
  EXPECT_EQ(report.summary.removed, 3u);
}

TEST(HunkReport, CanceledBeforeTheFirstRecord) {
  PendingLineMaker make;
  Report report;
  auto removed = make.lines({"a", "b"}, 1);
  std::vector<PendingLine> none;
  // The callback cancels at its first call, so neither a record nor a count may appear.
  report.hunk(removed, none, {}, [] { return true; });
  EXPECT_TRUE(report.differences.empty());
  EXPECT_EQ(report.summary.removed, 0u);
}

}  // namespace
}  // namespace quorvel::comparison::text
