/*
 * Exercises the insertion-ordered map through its public calls, across the size at which the index
 * appears and back below it. The cases build maps from distinct names with `push`, or from pairs,
 * then change them and check `position` against `at`. An index left stale by a move or removal
 * would make those two disagree.
 */
#include <gtest/gtest.h>

#include "base/value/value.hpp"

namespace quorvel::value {
namespace {

// Member i is named by the i-th letter and holds i, so letters(3) gives a:0, b:1, c:2. Names stay
// letters only up to n = 26.
SmallMap letters(int n) {
  SmallMap m;
  for (int i = 0; i < n; ++i) m.push(std::string(1, static_cast<char>('a' + i)), Value(i));
  return m;
}

TEST(SmallMap, EmptyMapFindsNothing) {
  SmallMap m;
  EXPECT_FALSE(m.position("").has_value());
  EXPECT_FALSE(m.position("a").has_value());
  EXPECT_FALSE(m.has_index());
}

TEST(SmallMap, IndexAppearsAtNineMembersAndSurvivesRemovals) {
  SmallMap m = letters(8);
  EXPECT_FALSE(m.has_index());
  m.push("i", Value(8));
  ASSERT_TRUE(m.has_index());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.position(std::string(1, static_cast<char>('a' + i))), std::size_t(i));
  while (m.size() > 1) {
    // Removing the front makes the last member change position each time, so its index entry must
    // be corrected as well as the removed one dropped.
    m.swap_remove_at(0);
    EXPECT_TRUE(m.has_index());
    for (std::size_t p = 0; p < m.size(); ++p) EXPECT_EQ(m.position(m.at(p).first), p);
  }
}

TEST(SmallMap, ManyMembersAddAndRemoveKeepLookupsRight) {
  SmallMap m;
  for (int i = 0; i < 2000; ++i) m.push("k" + std::to_string(i), Value(i));
  for (int i = 0; i < 2000; i += 3) ASSERT_TRUE(m.remove("k" + std::to_string(i)).has_value());
  for (int i = 0; i < 2000; ++i) {
    auto p = m.position("k" + std::to_string(i));
    EXPECT_EQ(p.has_value(), i % 3 != 0) << i;
    if (p) {
      EXPECT_EQ(m.at(*p).first, "k" + std::to_string(i));
    }
  }
}

TEST(SmallMap, InsertOfPresentNameReplacesValueOnly) {
  SmallMap m = letters(3);
  auto old = m.insert("b", Value("x"));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, Value(1));
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at(1).first, "b");
  EXPECT_EQ(m.at(1).second, Value("x"));
}

TEST(SmallMap, SwapRemoveMovesLastMember) {
  SmallMap m = letters(5);
  // From a, b, c, d, e the last member e takes the place of c, giving "abed"; removing the last
  // member afterwards moves nothing.
  m.swap_remove_at(2);
  std::string order;
  for (const auto& [name, v] : m) order += name;
  EXPECT_EQ(order, "abed");
  m.swap_remove_at(m.size() - 1);
  order.clear();
  for (const auto& [name, v] : m) order += name;
  EXPECT_EQ(order, "abe");
}

TEST(SmallMap, FromPairsKeepsFirstPositionAndLastValue) {
  SmallMap m = SmallMap::from_pairs({{"a", Value(1)}, {"b", Value(2)}, {"a", Value(3)}});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(0).first, "a");
  EXPECT_EQ(m.at(0).second, Value(3));
  EXPECT_EQ(m.at(1).first, "b");
}

TEST(SmallMap, EqualityIgnoresOrderButNotNumberForm) {
  SmallMap a = SmallMap::from_pairs({{"x", Value(1)}, {"y", Value(2)}});
  SmallMap b = SmallMap::from_pairs({{"y", Value(2)}, {"x", Value(1)}});
  EXPECT_EQ(a, b);
  SmallMap c = SmallMap::from_pairs({{"y", Value(2)}, {"x", Value(*Number::from_f64(1.0))}});
  EXPECT_NE(a, c);
}

TEST(SmallMap, NamesCompareByteForByte) {
  SmallMap m;
  m.push("\xC3\xA9", Value(1));  // precomposed e-acute
  // The same visible letter written as e plus a combining accent has other bytes, so it is another
  // name.
  EXPECT_FALSE(m.position("e\xCC\x81").has_value());
  EXPECT_FALSE(m.position("\xC3\x89").has_value());
  m.push("", Value(2));
  EXPECT_EQ(m.position(""), std::size_t(1));
}

TEST(SmallMap, CloneIsDeepAndLooksUpAlike) {
  SmallMap m = letters(12);
  SmallMap copy = m.clone();
  // "a" is present, so this writes the existing value; the copy must still hold 0.
  m.get_or_add_null("a") = Value("changed");
  EXPECT_EQ(*copy.get("a"), Value(0));
  for (std::size_t p = 0; p < copy.size(); ++p) EXPECT_EQ(copy.position(copy.at(p).first), p);
}

}  // namespace
}  // namespace quorvel::value
