/*
 * Checks the lookup from a text to its position in a list: repeated texts yield the first or the
 * last position, absent ones nothing. The list is handed to each lookup again beside the index
 * built from it.
 */
#include "engines/structured/text_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::structured {
namespace {

TextList list_of(const std::vector<std::string>& texts) {
  TextList list;
  for (const auto& text : texts) list.push_back(text);
  return list;
}

TEST(TextIndex, FindsTheFirstOrLastPositionOfARepeatedText) {
  const TextList texts = list_of({"a", "b", "a", "", "b"});
  const TextIndex first(texts);
  const TextIndex last(texts, TextIndex::Repeats::KeepLast);
  EXPECT_TRUE(first.has_repeats());
  EXPECT_EQ(first.find("a", texts), 0U);
  EXPECT_EQ(first.find("b", texts), 1U);
  EXPECT_EQ(last.find("a", texts), 2U);
  EXPECT_EQ(last.find("b", texts), 4U);
  EXPECT_EQ(last.find("", texts), 3U);
  EXPECT_EQ(first.find("c", texts), std::nullopt);
}

TEST(TextIndex, ManyDistinctTextsEachFindTheirOwnPosition) {
  std::vector<std::string> strings;
  // Multiples of seven are all distinct, and "1" is not among them.
  for (int i = 0; i < 5000; ++i) strings.push_back(std::to_string(i * 7));
  const TextList texts = list_of(strings);
  const TextIndex index(texts);
  EXPECT_FALSE(index.has_repeats());
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(index.find(texts[i], texts), i);
  EXPECT_EQ(index.find("1", texts), std::nullopt);

  const TextList keys = list_of({"14", "1", "0"});
  std::vector<std::uint32_t> found(keys.size());
  // "14" is 2 * 7 and stands at 2, "0" at 0; the absent "1" gets the filler 99. The output already
  // has a slot per key.
  index.find_all(keys, texts, found, 99);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{2, 99, 0}));
  EXPECT_EQ(TextIndex(TextList{}).find("x", TextList{}), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::structured
