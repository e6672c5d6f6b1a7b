/*
 * Checks the pairing functions on lists small enough to verify by hand and on lists too large for
 * the exact table. The small cases fix which pairs are chosen, including when a possible pair is
 * not worth taking. The large ones show the greedy passes giving a full result and giving none.
 * Each test builds its own lists, so the tests can run in any order.
 */
#include "core/text_numbers/alike_pairs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text_numbers/text_numbers_test_support.hpp"

namespace quorvel::comparison::text_numbers {
namespace {

using Pairs = std::vector<LinePair>;

TEST(AlikePairs, SmallListsAreExact) {
  struct Case {
    const char* name;
    std::vector<std::string_view> left;
    std::vector<std::string_view> right;
    double tolerance;
    Pairs pairs;
  };
  // In the crossing case, pairing (0, 1) leaves one right line before it and one left line after
  // it, 1 + 1 = 2 changed lines, the same as max(2, 2) without pairs. In the case after it, two
  // pairs leave 1 changed line instead of 3.
  const Case cases[] = {
      {"equal lists pair every line", {"a 1", "b 2", "c"}, {"a 1", "b 2", "c"}, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {"no alike lines", {"a 1", "b 2"}, {"a 5", "c 2"}, 1, {}},
      {"within the tolerance", {"took 1.02 s", "x"}, {"took 1.03 s", "y"}, 0.01, {{0, 0}}},
      {"skips an inserted line", {"v 1", "v 2"}, {"w", "v 1", "v 2.1"}, 0.2, {{0, 1}, {1, 2}}},
      {"crossing lines: a pair saves nothing", {"v 1", "w 2"}, {"w 2", "v 1"}, 0, {}},
      {"a pair that saves a change", {"v 1", "w 2", "x"}, {"w 2", "x"}, 0, {{1, 0}, {2, 1}}},
      {"empty side", {}, {"a"}, 0, {}},
  };
  for (const Case& c : cases) {
    const LinesWithNumbers left(c.left);
    const LinesWithNumbers right(c.right);
    EXPECT_EQ(alike_pairs(left.views, right.views, c.tolerance), c.pairs) << c.name;
  }
}

TEST(AlikePairs, InTurnLooksAhead) {
  // The first right line of the wording is not within the tolerance; the second is.
  const LinesWithNumbers left(std::vector<std::string_view>{"n 10", "n 20"});
  const LinesWithNumbers right(std::vector<std::string_view>{"n 50", "n 10", "n 20"});
  // With a look-ahead of 1 both left lines see only "n 50", since no pair moves the starting point
  // forward.
  EXPECT_EQ(alike_pairs_in_turn(left.views, right.views, 1, 0), Pairs{});
  EXPECT_EQ(alike_pairs_in_turn(left.views, right.views, 64, 0), (Pairs{{0, 1}, {1, 2}}));
  // Once (i, j) is paired, no later left line may pair at or before j.
  const LinesWithNumbers crossing(std::vector<std::string_view>{"n 20", "n 10"});
  EXPECT_EQ(alike_pairs_in_turn(crossing.views, right.views, 64, 0), (Pairs{{0, 2}}));
}

TEST(AlikePairs, PairingCost) {
  EXPECT_EQ(pairing_cost(Pairs{}, 3, 5), 5u);
  // Before the first pair max(1, 0), between the pairs max(0, 2), after the last max(1, 0).
  EXPECT_EQ(pairing_cost(Pairs{{1, 0}, {2, 3}}, 4, 4), 1u + 2u + 1u);
}

// Lists of 3,000 by 2,000 lines (6,000,000 line pairs) are past the exact table.
struct LargeLists {
  LargeLists(std::vector<std::string> l, std::vector<std::string> r)
      : left_text(std::move(l)), right_text(std::move(r)), left(views(left_text)), right(views(right_text)) {}
  static std::vector<std::string_view> views(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
  }
  // The texts must stay declared before left and right: members are initialised in declaration
  // order, and the views point into these strings.
  std::vector<std::string> left_text;
  std::vector<std::string> right_text;
  LinesWithNumbers left;
  LinesWithNumbers right;
};

TEST(AlikePairs, LargeListsPairGreedily) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  for (int i = 0; i < 3000; ++i) left.push_back("row " + std::to_string(i));
  for (int i = 0; i < 2000; ++i) right.push_back("row " + std::to_string(i + 1000));
  const LargeLists lists(left, right);
  // Neighbouring rows differ by 1, so a tolerance of 0.5 lets each row match only its own number.
  const Pairs pairs = alike_pairs(lists.left.views, lists.right.views, 0.5);
  // ASSERT rather than EXPECT, because front() and back() on an empty list would be undefined.
  ASSERT_EQ(pairs.size(), 2000u);
  EXPECT_EQ(pairs.front(), (LinePair{1000, 0}));
  EXPECT_EQ(pairs.back(), (LinePair{2999, 1999}));
}

TEST(AlikePairs, LargeListsWithACostlyPairGetNone) {
  // The only alike pair joins the last left line with the first right line: it would leave
  // 2,999 + 1,999 changed lines, not fewer than 3,000.
  std::vector<std::string> left;
  std::vector<std::string> right{"key 1"};
  for (int i = 0; i < 2999; ++i) left.push_back("left " + std::to_string(i));
  left.push_back("key 1");
  for (int i = 0; i < 1999; ++i) right.push_back("right " + std::to_string(i));
  const LargeLists lists(left, right);
  // The greedy pass does find the pair, so the empty result below comes from weighing its cost.
  EXPECT_EQ(alike_pairs_in_turn(lists.left.views, lists.right.views, 1, 0), (Pairs{{2999, 0}}));
  EXPECT_EQ(alike_pairs(lists.left.views, lists.right.views, 0), Pairs{});
}

}  // namespace
}  // namespace quorvel::comparison::text_numbers
