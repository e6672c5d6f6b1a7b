#include "face/cli/terminal/internal/word_alternations.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quorvel::cli::terminal::textmate {
namespace {

TEST(WordAlternations, WordsBecomeATreeOfTheirBeginnings) {
  EXPECT_EQ(factor_word_alternations("(?:do|double|if)"), "(?:do(?:|uble)|if)");
  EXPECT_EQ(factor_word_alternations("\\b(?!(?:const|constexpr|co_await|case)\\b)"),
            "\\b(?!(?:c(?:o(?:nst(?:|expr)|_await)|ase))\\b)");
  // Captures keep their number; look-behinds and repeated words are read too.
  EXPECT_EQ(factor_word_alternations("(int|long|int)(?<!(?:\\W|^)(?:for|if))"), "(int|long)(?<!(?:\\W|^)(?:for|if))");
  EXPECT_EQ(factor_word_alternations("(?<=unsigned|union)x"), "(?<=un(?:signed|ion))x");
}

TEST(WordAlternations, LeavesWhatItDoesNotFollow) {
  EXPECT_FALSE(factor_word_alternations("(?:a|b)c"));  // nothing shared
  EXPECT_FALSE(factor_word_alternations("(?:ab)|(?:cd)"));
  EXPECT_FALSE(factor_word_alternations("(?i)(?:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?i:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?#a|b)(?:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("[]x](?:for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("(?<name>for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("\\(for|foreach)"));
  EXPECT_FALSE(factor_word_alternations("[(](?:for|fo.)"));
  EXPECT_EQ(factor_word_alternations("[(|)](?:for|foreach)"), "[(|)](?:for(?:|each))");
}

// Matches (with every capture) are those of the pattern as written, also where a later part
// fails on the first word's match and backtracking tries the next.
TEST(WordAlternations, MatchesAsThePatternDoes) {
  const std::vector<std::string_view> patterns = {
      "(?:do|double|if)\\b", "(do|double)(u)?", "\\b(?:in|int|i|inline)(\\w*)", "(?:ab|a|abc)c$",
      "(?<!(?:\\W|^)(?:for|if|float|while))\\(", "(?=(?:new|delete|default)\\b)\\w+", "x(?:|y|yz)z", "(?<=unsigned|union)x"};
  const std::vector<std::string_view> texts = {"double", "do if", "inline int i", "abcc", "abc", "while(x",
                                               "f(", "float(", "new delete default", "xyzz", "xz",   "xyz", "unionx unsignedx"};
  for (std::string_view pattern : patterns) {
    ASSERT_TRUE(factor_word_alternations(pattern)) << pattern;
    EXPECT_EQ(compare_factored(pattern, texts), "") << pattern;
  }
}

}  // namespace
}  // namespace quorvel::cli::terminal::textmate
