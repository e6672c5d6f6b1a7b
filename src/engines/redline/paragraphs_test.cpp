/*
 * Checks how text is cut into paragraphs and tokens, which pairs are compared by characters, and
 * the figures drawn from the token diff. Expected lists hold views of literals, and views compare
 * by content, so it does not matter that the results point into other strings. The last test
 * builds a pair far larger than the others and checks only the shape of the operations, not which
 * words matched.
 */
#include "engines/redline/paragraphs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
  // The views point into c.text, which lives as long as the table.
  for (const auto& c : cases) EXPECT_EQ(paragraphs(c.text), c.expected) << c.text;
}

TEST(RedlineTokens, WordsAreRunsOfSpaceOrOfOtherCharacters) {
  EXPECT_EQ(word_tokens("the  cat"), (Views{"the", "  ", "cat"}));
  // U+00A0 is two bytes in UTF-8 but one White_Space character, so it forms a run of its own
  // between the letters.
  EXPECT_EQ(word_tokens(" a\u00A0b\t"), (Views{" ", "a", "\u00A0", "b", "\t"}));
  EXPECT_EQ(word_tokens(""), Views{});
  EXPECT_EQ(character_tokens("a\u732Bb"), (Views{"a", "\u732B", "b"}));
  // 0xFF cannot begin a UTF-8 sequence, so it stands as a one-byte token and "y" is still read.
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
  // Only the first character differs, so 3 of the 4 code points match; as words, each side would
  // be a single unequal token.
  const TokenComparison cjk = tokens("\u732B\u304C\u3044\u308B", "\u72AC\u304C\u3044\u308B");
  EXPECT_EQ(cjk.left.size(), 4u);
  EXPECT_EQ(cjk.matched(), 3u);
}

TEST(RedlineTokens, SimilarityIsSinglePrecision) {
  EXPECT_EQ(tokens("one two", "three").similarity(), 0.0F);
  EXPECT_EQ(tokens("The cat sat", "A dog ran").similarity(), 0.4F);
  // Each side has 4 letters and 3 spaces; only the spaces match, which gives 2 × 3 over 14.
  EXPECT_FLOAT_EQ(tokens("a b c d", "w x y z").similarity(), 6.0F / 14.0F);
  EXPECT_EQ(tokens("", "").similarity(), 0.0F);
  EXPECT_TRUE(is_blank(" \t\u3000"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x "));
}

// One long changed paragraph (a minified file is one line) of few distinct tokens is compared
// within the step budget: what the search cannot reach is a replacement, and the operations still
// cover both token lists exactly.
TEST(RedlineTokens, ALongChangedParagraphIsComparedWithinTheBudget) {
  std::string left;
  std::string right;
  std::uint32_t seed = 79;
  for (int i = 0; i < 60'000; ++i) {
    // Unsigned arithmetic wraps by definition, and the fixed seed gives the same text on every
    // run.
    seed = seed * 1'103'515'245U + 12'345U;
    const std::string word = std::to_string(seed % 997);
    left += word + ' ';
    // Words drawn with a seed divisible by 3 become "x" on the right, so changes are scattered
    // through the whole paragraph.
    right += (seed % 3 == 0 ? std::string("x") : word) + ' ';
  }
  const TokenComparison compared = tokens(left, right);
  std::size_t left_covered = 0;
  std::size_t right_covered = 0;
  for (const auto& op : compared.operations) {
    // Each operation has to start where the one before ended; with the totals checked below, that
    // rules out gaps and overlaps on both sides.
    EXPECT_EQ(op.left_start, left_covered);
    EXPECT_EQ(op.right_start, right_covered);
    left_covered += op.left_length;
    right_covered += op.right_length;
  }
  EXPECT_EQ(left_covered, compared.left.size());
  EXPECT_EQ(right_covered, compared.right.size());
  // 60,000 words, each followed by one space, make 120,000 tokens.
  EXPECT_EQ(compared.left.size(), 120'000u);
}

}  // namespace
}  // namespace quorvel::redline
