#include "core/text_numbers/unordered.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text_numbers/matching.hpp"
#include "core/text_numbers/text_numbers_test_support.hpp"

namespace quorvel::comparison::text_numbers {
namespace {

struct UnorderedSides {
  UnorderedSides(std::vector<std::string> l, std::vector<std::string> r, bool with_numbers)
      : left_text(std::move(l)), right_text(std::move(r)),
        left(std::vector<std::string_view>(left_text.begin(), left_text.end())),
        right(std::vector<std::string_view>(right_text.begin(), right_text.end())) {
    for (std::size_t i = 0; i < left_text.size(); ++i) left_lines.push_back(line(left, i, with_numbers));
    for (std::size_t i = 0; i < right_text.size(); ++i) right_lines.push_back(line(right, i, with_numbers));
  }
  static UnorderedLine line(const LinesWithNumbers& lines, std::size_t i, bool with_numbers) {
    if (!with_numbers) return {lines.texts[i], lines.texts[i], {}};
    return {lines.texts[i], lines.views[i].wording, lines.views[i].numbers};
  }
  std::vector<std::string> left_text;
  std::vector<std::string> right_text;
  LinesWithNumbers left;
  LinesWithNumbers right;
  std::vector<UnorderedLine> left_lines;
  std::vector<UnorderedLine> right_lines;
};

constexpr Partner none{};
Partner exact(std::size_t j) { return {PartnerKind::Exact, j}; }
Partner near(std::size_t j) { return {PartnerKind::WithinTolerance, j}; }

TEST(UnorderedPartners, PairsRegardlessOfOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> left;
    std::vector<std::string> right;
    std::optional<double> tolerance;
    std::vector<Partner> partners;
  };
  const Case cases[] = {
      {"equal lines pair in order", {"x", "x", "x"}, {"x", "x"}, std::nullopt, {exact(0), exact(1), none}},
      {"another order", {"a", "b", "c"}, {"c", "a", "b"}, std::nullopt, {exact(1), exact(2), exact(0)}},
      {"without a tolerance numbers must be equal", {"v 1"}, {"v 1.0"}, std::nullopt, {none}},
      {"the merge walk meets 10.5 first", {"value 10"}, {"value 11", "value 10.5"}, 1.0, {near(1)}},
      {"lines without numbers pair only by text", {"a", "b"}, {"b", "c"}, 1.0, {none, exact(0)}},
      {"a tolerance of 0 pairs equal numbers", {"x 1.0"}, {"x 1"}, 0.0, {near(0)}},
      {"lines with numbers pair within the tolerance even when equal", {"v 3", "v 3"}, {"v 3"}, 0.0, {near(0), none}},
      {"duplicates with numbers", {"n 1", "n 2", "n 2"}, {"n 2", "n 1.1", "n 2"}, 0.2, {near(1), near(0), near(2)}},
      {"different wordings never pair", {"a 1"}, {"b 1"}, 5.0, {none}},
  };
  for (const Case& c : cases) {
    const UnorderedSides sides(c.left, c.right, c.tolerance.has_value());
    PAIRING_CUT_SHORT = true;
    EXPECT_EQ(unordered_partners(sides.left_lines, sides.right_lines, c.tolerance), c.partners) << c.name;
    EXPECT_FALSE(PAIRING_CUT_SHORT) << c.name;
  }
}

TEST(UnorderedPartners, SeveralNumbersUseAFullMatching) {
  // Lines with two numbers each are matched in full while the group is small.
  const UnorderedSides sides({"p 1 1", "p 1 9"}, {"p 1 9.5", "p 1 1"}, true);
  const auto partners = unordered_partners(sides.left_lines, sides.right_lines, 1.0);
  EXPECT_EQ(partners, (std::vector<Partner>{near(1), near(0)}));
  EXPECT_FALSE(PAIRING_CUT_SHORT);
}

// Groups whose line pairs exceed the full-matching limits go to the merge walk and, when it
// cannot pair them all, to the near pairing, which marks the pairing as cut short.
TEST(UnorderedPartners, LargeGroupsFallBackToNearPairing) {
  std::vector<std::string> left;
  std::vector<std::string> right;
  for (int i = 0; i < 40; ++i) {
    left.push_back("pt " + std::to_string(i % 5) + " " + std::to_string(i));
    // The first numbers are shuffled against the second ones, so the walk by the first number
    // misses partners.
    right.push_back("pt " + std::to_string((i + 2) % 5) + " " + std::to_string(i) + ".1");
  }
  const UnorderedSides sides(left, right, true);
  UnorderedLimits limits;
  limits.group_pairs = 100;  // 40 x 40 = 1,600 line pairs exceed it
  auto paired_count = [](const std::vector<Partner>& partners) {
    std::size_t paired = 0;
    for (const Partner& p : partners) paired += p.kind == PartnerKind::WithinTolerance;
    return paired;
  };
  const auto near_pairs = unordered_partners(sides.left_lines, sides.right_lines, 2.5, limits);
  EXPECT_TRUE(PAIRING_CUT_SHORT);

  // The near pairing examines at most so many index entries per group and per cell.
  UnorderedLimits scarce = limits;
  scarce.examined_per_group = 0;
  EXPECT_LT(paired_count(unordered_partners(sides.left_lines, sides.right_lines, 2.5, scarce)), paired_count(near_pairs));
  EXPECT_TRUE(PAIRING_CUT_SHORT);
  scarce = limits;
  scarce.examined_per_cell = 1;
  EXPECT_LT(paired_count(unordered_partners(sides.left_lines, sides.right_lines, 2.5, scarce)), paired_count(near_pairs));

  // With room for the full matching nothing is approximated; the near pairing's candidates
  // (neighbouring cells of the tolerance) found as many pairs here.
  const auto full_pairs = unordered_partners(sides.left_lines, sides.right_lines, 2.5);
  EXPECT_FALSE(PAIRING_CUT_SHORT);
  EXPECT_GT(paired_count(full_pairs), 30u);
  EXPECT_EQ(paired_count(near_pairs), paired_count(full_pairs));

  // One number per line: the merge walk alone, never cut short.
  std::vector<std::string> single_left;
  std::vector<std::string> single_right;
  for (int i = 0; i < 40; ++i) {
    single_left.push_back("v " + std::to_string(i));
    single_right.push_back("v " + std::to_string(39 - i) + ".2");
  }
  const UnorderedSides singles(single_left, single_right, true);
  limits.group_pairs = 1;
  const auto partners = unordered_partners(singles.left_lines, singles.right_lines, 0.5, limits);
  EXPECT_FALSE(PAIRING_CUT_SHORT);
  for (std::size_t i = 0; i < partners.size(); ++i) EXPECT_EQ(partners[i], near(39 - i)) << i;
}

TEST(UnorderedPartners, PairBudgetIsShared) {
  // Two groups of two-number lines. The "b" group comes first (its first left line does) and
  // uses up the budget; the "a" group, whose merge walk pairs only one line, then goes to the
  // near pairing.
  const UnorderedSides sides({"b 1 1", "a 1 1", "b 2 2", "a 1.2 9"}, {"a 1.1 9", "b 2 2", "a 1.3 1", "b 1 1"}, true);
  const std::vector<Partner> expected{near(3), near(2), near(1), near(0)};
  UnorderedLimits limits;
  limits.pair_budget = 4;
  EXPECT_EQ(unordered_partners(sides.left_lines, sides.right_lines, 0.5, limits), expected);
  EXPECT_TRUE(PAIRING_CUT_SHORT);
  EXPECT_EQ(unordered_partners(sides.left_lines, sides.right_lines, 0.5), expected);
  EXPECT_FALSE(PAIRING_CUT_SHORT);
}

}  // namespace
}  // namespace quorvel::comparison::text_numbers
