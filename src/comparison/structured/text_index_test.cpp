/*
 * Checks which position the index keeps for repeated texts, that distinct texts keep their own,
 * and that absent texts are not found, the empty index included.
 */
#include "comparison/structured/text_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::structured {
namespace {

TEST(TextIndex, FindsTheFirstOrLastPositionOfARepeatedText) {
  const std::vector<std::string> texts{"a", "b", "a", "", "b"};
  const TextIndex first(texts);
  const TextIndex last(texts, TextIndex::Repeats::KeepLast);
  EXPECT_TRUE(first.has_repeats());
  EXPECT_EQ(first.find("a"), 0U);
  EXPECT_EQ(first.find("b"), 1U);
  EXPECT_EQ(last.find("a"), 2U);
  EXPECT_EQ(last.find("b"), 4U);
  EXPECT_EQ(last.find(""), 3U);
  EXPECT_EQ(first.find("c"), std::nullopt);
}

TEST(TextIndex, ManyDistinctTextsEachFindTheirOwnPosition) {
  std::vector<std::string> texts;
  // Multiples of 7 never produce "1", which is looked up below as an absent text. 5000 entries get
  // 16384 slots, so probing past occupied slots is exercised too.
  for (int i = 0; i < 5000; ++i) texts.push_back(std::to_string(i * 7));
  const TextIndex index(texts);
  EXPECT_FALSE(index.has_repeats());
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(index.find(texts[i]), i);
  EXPECT_EQ(index.find("1"), std::nullopt);
  EXPECT_EQ(TextIndex(std::vector<std::string>{}).find("x"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::structured
