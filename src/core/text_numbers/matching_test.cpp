#include "core/text_numbers/matching.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text_numbers {
namespace {

using Partners = std::vector<std::optional<std::uint32_t>>;

TEST(Matching, GreedyThenAugmentingPaths) {
  struct Case {
    const char* name;
    CandidateLists candidates;
    std::size_t right_count;
    Partners partners;
  };
  const Case cases[] = {
      {"no candidates", {{}}, 2, {std::nullopt, std::nullopt}},
      {"an augmenting path moves an earlier match", {{0, 1}, {0}}, 2, {1, 0}},
      {"no left items", {}, 2, {std::nullopt, std::nullopt}},
      {"no right items", {{}, {}}, 0, {}},
      {"a longer path", {{0, 1}, {1, 2}, {0}}, 3, {2, 0, 1}},
      {"more left items than right", {{0}, {0}, {0}}, 1, {0}},
  };
  for (const Case& c : cases) {
    PAIRING_CUT_SHORT = false;
    EXPECT_EQ(matching(c.candidates, c.right_count), c.partners) << c.name;
    EXPECT_FALSE(PAIRING_CUT_SHORT) << c.name;
  }
}

TEST(Matching, StopsAtItsLimits) {
  // Left 1 and left 2 both wait after the greedy pass; the first search needs two visits.
  const CandidateLists candidates{{0, 1}, {0}, {0}};
  PAIRING_CUT_SHORT = false;
  EXPECT_EQ(matching(candidates, 2, {.visits = 2, .looks = 100}), (Partners{1, 0}));
  EXPECT_TRUE(PAIRING_CUT_SHORT);

  // A limit used up in the middle of the only search leaves its item without partner.
  PAIRING_CUT_SHORT = false;
  EXPECT_EQ(matching(CandidateLists{{0, 1}, {0}}, 2, {.visits = 1, .looks = 100}), (Partners{0, std::nullopt}));
  EXPECT_TRUE(PAIRING_CUT_SHORT);

  PAIRING_CUT_SHORT = false;
  EXPECT_EQ(matching(CandidateLists{{0, 1}, {0}}, 2, {.visits = 100, .looks = 1}), (Partners{0, std::nullopt}));
  EXPECT_TRUE(PAIRING_CUT_SHORT);

  // Limits that suffice leave the flag alone.
  PAIRING_CUT_SHORT = false;
  EXPECT_EQ(matching(CandidateLists{{0, 1}, {0}}, 2, {.visits = 2, .looks = 3}), (Partners{1, 0}));
  EXPECT_FALSE(PAIRING_CUT_SHORT);
}

TEST(MostPairs, ListsPairsInRightOrder) {
  const std::vector<std::size_t> left{10, 11, 12};
  const std::vector<std::size_t> right{20, 21, 22};
  // 10 pairs with 22 only, 11 with 20 or 21, 12 with 20.
  auto alike = [](std::size_t l, std::size_t r) {
    return (l == 10 && r == 22) || (l == 11 && (r == 20 || r == 21)) || (l == 12 && r == 20);
  };
  EXPECT_EQ(most_pairs(left, right, alike),
            (std::vector<std::pair<std::size_t, std::size_t>>{{12, 20}, {11, 21}, {10, 22}}));
  EXPECT_TRUE(most_pairs({}, right, alike).empty());
}

}  // namespace
}  // namespace quorvel::comparison::text_numbers
