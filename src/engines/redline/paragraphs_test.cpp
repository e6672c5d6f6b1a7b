#include "engines/redline/paragraphs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::redline {
namespace {

using Views = std::vector<std::string_view>;

TEST(RedlineParagraphs, SplitAtLineFeeds) {
  const struct {
    std::string text;
    Views expected;
  } cases[] = {
      {"", {}},
      {"\n", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb", {"a\rb"}},
      {"a\r", {"a"}},
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(paragraphs(c.text), c.expected) << c.text;
}

TEST(RedlineTokens, WordsAreRunsOfSpaceOrOfOtherCharacters) {
  EXPECT_EQ(word_tokens("the  cat"), (Views{"the", "  ", "cat"}));
  EXPECT_EQ(word_tokens(" a\u00A0b\t"), (Views{" ", "a", "\u00A0", "b", "\t"}));
  EXPECT_EQ(word_tokens(""), Views{});
  EXPECT_EQ(character_tokens("a\u732Bb"), (Views{"a", "\u732B", "b"}));
  EXPECT_EQ(character_tokens("x\xFFy"), (Views{"x", "\xFF", "y"}));
}

TEST(RedlineTokens, UnspacedScriptsAreComparedByCharacters) {
  const struct {
    std::string left;
    std::string right;
    bool characters;
  } cases[] = {
      {"plain words", "more words", false},
      {"\u3042", "a", true},          // hiragana
      {"a", "\u30AB\u30BF", true},    // katakana
      {"\u0E01", "b", true},          // Thai
      {"\u4E00", "", true},           // CJK ideograph
      {"\u3400", "", true},           // Extension A
      {"\uF900", "", true},           // compatibility ideograph
      {"\uAC00", "\u00E9", false},    // Hangul and Latin are spaced
  };
  for (const auto& c : cases) EXPECT_EQ(compared_by_characters(c.left, c.right), c.characters) << c.left;
  const TokenComparison cjk = tokens("\u732B\u304C\u3044\u308B", "\u72AC\u304C\u3044\u308B");
  EXPECT_EQ(cjk.left.size(), 4u);
  EXPECT_EQ(cjk.matched(), 3u);
}

TEST(RedlineTokens, SimilarityIsSinglePrecision) {
  EXPECT_EQ(tokens("one two", "three").similarity(), 0.0F);
  EXPECT_EQ(tokens("The cat sat", "A dog ran").similarity(), 0.4F);
  EXPECT_FLOAT_EQ(tokens("a b c d", "w x y z").similarity(), 6.0F / 14.0F);
  EXPECT_EQ(tokens("", "").similarity(), 0.0F);
  EXPECT_TRUE(is_blank(" \t\u3000"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace quorvel::redline
