#include "core/sequence_diff/edit_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/sequence_diff/sequence_diff_test_support.hpp"

namespace quorvel::comparison::sequence_diff {
namespace {

TEST(DiffIds, SmallSequences) {
  const LetterCase cases[] = {
      {"", "", {}},
      {"", "abc", {insert_op(0, 0, 3)}},
      {"abc", "", {delete_op(0, 3, 0)}},
      {"abc", "abc", {equal_op(0, 0, 3)}},
      {"abc", "axc", {equal_op(0, 0, 1), replace_op(1, 1, 1, 1), equal_op(2, 2, 1)}},
      {"abcd", "acd", {equal_op(0, 0, 1), delete_op(1, 1, 1), equal_op(2, 1, 2)}},
      {"ab", "xy", {replace_op(0, 2, 0, 2)}},
      // A removed or added run slides down as far as identical items allow.
      {"xaa", "xa", {equal_op(0, 0, 2), delete_op(2, 1, 2)}},
      {"xa", "xaa", {equal_op(0, 0, 2), insert_op(2, 2, 1)}},
      {"abab", "ab", {equal_op(0, 0, 2), delete_op(2, 2, 2)}},
      // ...and joins the change below it when it reaches it.
      {"abc", "abbd", {equal_op(0, 0, 2), replace_op(2, 1, 2, 2)}},
      {"abbc", "abd", {equal_op(0, 0, 2), replace_op(2, 2, 2, 1)}},
  };
  for (const LetterCase& c : cases) {
    const auto left = letter_ids(c.left);
    const auto right = letter_ids(c.right);
    std::uint64_t budget = 1000;
    EXPECT_EQ(diff_ids(left, right, budget, never_cancel()), c.script) << c.left << " / " << c.right;
  }
}

TEST(DiffIds, BudgetAccounting) {
  // Equal sequences need no middle snake.
  auto same = letter_ids("abcabc");
  std::uint64_t budget = 10;
  EXPECT_EQ(diff_ids(same, same, budget, never_cancel()), EditScript{equal_op(0, 0, 6)});
  EXPECT_EQ(budget, 10u);

  // A budget of 0 keeps the common prefix and suffix and replaces the whole middle.
  const auto left = letter_ids("abxyzcd");
  const auto right = letter_ids("abzyxcd");
  budget = 0;
  EXPECT_EQ(diff_ids(left, right, budget, never_cancel()),
            (EditScript{equal_op(0, 0, 2), replace_op(2, 3, 2, 3), equal_op(5, 5, 2)}));
  EXPECT_EQ(budget, 0u);

  // One round of a middle snake costs 2 steps: [b] against [x] meets in round 1 (2 + 4 steps).
  const auto one = letter_ids("abc");
  const auto other = letter_ids("axc");
  budget = 6;
  EXPECT_EQ(diff_ids(one, other, budget, never_cancel()).size(), 3u);
  EXPECT_EQ(budget, 0u);
  budget = 5;
  EXPECT_EQ(diff_ids(one, other, budget, never_cancel()).size(), 3u);
  EXPECT_EQ(budget, 0u);
}

TEST(DiffIds, CancelledSearchStopsAndLinesUpByPosition) {
  std::vector<Identity> left;
  std::vector<Identity> right;
  for (Identity i = 0; i < 3000; ++i) {
    left.push_back(i);
    right.push_back(i + 3000);
  }
  int asked = 0;
  const CancelCheck cancel = [&] { return ++asked >= 1; };
  std::uint64_t budget = 50'000'000;
  EXPECT_EQ(diff_ids(left, right, budget, cancel), EditScript{replace_op(0, 3000, 0, 3000)});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(budget, 0u);
}

// Least common subsequence length, for checking that the search finds shortest scripts.
std::size_t common_length(const std::vector<Identity>& a, const std::vector<Identity>& b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    }
  }
  return table[0][0];
}

TEST(DiffIds, RandomSequencesGiveShortestValidScripts) {
  std::mt19937 random(20261012);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Identity> left(random() % 14);
    std::vector<Identity> right(random() % 14);
    const Identity alphabet = 1 + random() % 4;
    for (Identity& id : left) id = random() % alphabet;
    for (Identity& id : right) id = random() % alphabet;
    std::uint64_t budget = 1'000'000;
    const EditScript script = diff_ids(left, right, budget, never_cancel());
    ASSERT_EQ(script_problem(script, left, right), "") << round;
    ASSERT_EQ(equal_count(script), common_length(left, right)) << round;
    // Changes never stand next to each other and equal runs are joined.
    for (std::size_t i = 1; i < script.size(); ++i) {
      ASSERT_TRUE((script[i].kind == EditKind::Equal) != (script[i - 1].kind == EditKind::Equal)) << round;
    }
    // Small budgets still give valid scripts.
    budget = random() % 20;
    ASSERT_EQ(script_problem(diff_ids(left, right, budget, never_cancel()), left, right), "") << round;
    // A caller's test finds as many pairs, and small budgets keep its scripts valid.
    const auto same = [&](std::size_t l, std::size_t r) { return left[l] == right[r]; };
    const EditScript tested = myers_diff(left.size(), right.size(), same, 1'000'000);
    ASSERT_EQ(script_problem(tested, left, right), "") << round;
    ASSERT_EQ(equal_count(tested), common_length(left, right)) << round;
    ASSERT_EQ(script_problem(myers_diff(left.size(), right.size(), same, random() % 20), left, right), "") << round;
  }
}

TEST(MyersDiff, ByACallersTest) {
  const auto left = letter_ids("abcab");
  const auto right = letter_ids("xabcabx");
  const auto same = [&](std::size_t l, std::size_t r) { return left[l] == right[r]; };
  EXPECT_EQ(myers_diff(left.size(), right.size(), same, 1000),
            (EditScript{insert_op(0, 0, 1), equal_op(0, 1, 5), insert_op(5, 6, 1)}));
  // With no budget the differing middle becomes one replacement.
  EXPECT_EQ(myers_diff(left.size(), right.size(), same, 0), EditScript{replace_op(0, 5, 0, 7)});
  // Nothing slides: the added a stays where the search put it, between b and a.
  const auto two = letter_ids("ba");
  const auto four = letter_ids("abaa");
  const auto same_letter = [&](std::size_t l, std::size_t r) { return two[l] == four[r]; };
  EXPECT_EQ(myers_diff(two.size(), four.size(), same_letter, 1000),
            (EditScript{insert_op(0, 0, 1), equal_op(0, 1, 1), insert_op(1, 2, 1), equal_op(1, 3, 1)}));
  std::uint64_t budget = 1000;
  EXPECT_NE(diff_ids(two, four, budget, never_cancel()), myers_diff(two.size(), four.size(), same_letter, 1000));
  // The test need not be an equivalence: items within 1 of each other pair.
  const std::vector<int> numbers{1, 5, 9};
  const std::vector<int> near{2, 9, 10};
  const auto within_one = [&](std::size_t l, std::size_t r) { return std::abs(numbers[l] - near[r]) <= 1; };
  EXPECT_EQ(myers_diff(numbers.size(), near.size(), within_one, 1000),
            (EditScript{equal_op(0, 0, 1), replace_op(1, 1, 1, 1), equal_op(2, 2, 1)}));
}

TEST(EditSearch, MiddleSnakeSplitsOnAShortestScript) {
  const auto left = letter_ids("abcabba");
  const auto right = letter_ids("cbabac");
  IdentitySearch search(left, right, 1000, never_cancel());
  const auto split = search.middle_snake(0, left.size(), 0, right.size());
  ASSERT_TRUE(split);
  EXPECT_LE(split->first, left.size());
  EXPECT_LE(split->second, right.size());
  EXPECT_LT(search.budget(), 1000u);

  IdentitySearch spent(left, right, 0, never_cancel());
  EXPECT_FALSE(spent.middle_snake(0, left.size(), 0, right.size()));
}

}  // namespace
}  // namespace quorvel::comparison::sequence_diff
