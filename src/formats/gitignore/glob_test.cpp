/*
 * Checks how globs become expressions and how they match, largely as tables of glob, text and
 * expected answer. Single-glob matches go through a helper that compiles one glob and asks it one
 * text; refusals, nesting and large sets call glob_expression, brace_depth and GlobSet directly.
 */
#include "formats/gitignore/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::gitignore {
namespace {

// A glob that does not build is recorded as a test failure and answers false, so the remaining
// cases still run.
bool matches(std::string_view glob, std::string_view text, GlobSyntax syntax = {}) {
  auto set = GlobSet::build({std::string(glob)}, syntax);
  EXPECT_TRUE(set.has_value()) << glob;
  return set && set->matches(text);
}

TEST(Glob, MatchesFolderPatternsWithStarsCrossingSeparators) {
  struct Case {
    std::string_view glob;
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"*.log", "a/b/c.log", true},       {"src/*.rs", "src/a/b.rs", true},   {"**/build/**", "x/build/y", true},
      {"**/build/**", "build/y", true},   {"**/build/**", "build", false},    {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},        {"**", "anything/at/all", true},    {"?.txt", "a.txt", true},
      {"[a-c]x", "bx", true},             {"[!a-c]x", "dx", true},            {"[!a-c]x", "ax", false},
      {"{a,b{c,d}}.md", "bd.md", true},   {"{a,b{c,d}}.md", "b.md", false},   {"\\*", "*", true},
      {"\\*", "a", false},                {"[]]", "]", true},                 {"a.b", "axb", false},
      {"é", "é", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.glob, c.text), c.expected) << c.glob << " " << c.text;
}

TEST(Glob, LiteralSeparatorModeKeepsStarsInsideOneComponent) {
  GlobSyntax syntax;
  syntax.literal_separator = true;
  EXPECT_FALSE(matches("*.log", "a/b.log", syntax));
  EXPECT_TRUE(matches("**/*.log", "a/b.log", syntax));
  EXPECT_FALSE(matches("a?b", "a/b", syntax));
  EXPECT_FALSE(matches("a[!x]b", "a/b", syntax));
  // The range from "." to "0" has "/" in its middle, so the separator must be kept out while "0"
  // still matches.
  EXPECT_FALSE(matches("a[.-0]b", "a/b", syntax));
  EXPECT_TRUE(matches("a[.-0]b", "a0b", syntax));
}

TEST(Glob, CaseFoldingWhenAsked) {
  GlobSyntax syntax;
  syntax.case_insensitive = true;
  EXPECT_TRUE(matches("README", "readme", syntax));
  EXPECT_FALSE(matches("README", "readme"));
}

TEST(Glob, RefusesWithTheMatchersReasons) {
  const std::string long_glob(200'000, 'a');
  struct Case {
    std::string_view glob;
    std::string_view reason;
  };
  const Case cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"a**", "invalid use of **; must be one path component"},
      {"a\\", "dangling '\\'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {std::string_view(long_glob), "the pattern is too long"},
  };
  for (const Case& c : cases) {
    const auto expression = glob_expression(c.glob, {});
    // error() may be read only when there is no value, so this has to end the test first.
    ASSERT_FALSE(expression.has_value()) << c.glob;
    EXPECT_EQ(expression.error(), c.reason);
  }
}

TEST(Glob, NestsAlternatesToTheLimit) {
  std::string deep;
  for (std::size_t i = 0; i < brace_nesting_limit; ++i) deep += "{a,";
  deep += "b";
  for (std::size_t i = 0; i < brace_nesting_limit; ++i) deep += "}";
  EXPECT_EQ(brace_depth(deep), brace_nesting_limit);
  EXPECT_TRUE(glob_expression(deep, {}).has_value());
  // One more pair of braces makes 33 levels, one past the limit.
  EXPECT_FALSE(glob_expression("{" + deep + "}", {}).has_value());
  EXPECT_EQ(brace_depth("[{{{]"), 0u);
}

TEST(Glob, ManyGlobsAnswerInGlobOrder) {
  std::vector<std::string> globs;
  // Only 999 and 1999 leave a remainder of 999, so those two are "*.log"; 2499 becomes "x2499".
  for (int i = 0; i < 2'500; ++i) globs.push_back(i % 1'000 == 999 ? "*.log" : "x" + std::to_string(i));
  const auto set = GlobSet::build(globs, {});
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->size(), 2'500u);
  EXPECT_EQ(set->matching("a.log"), (std::vector<int>{999, 1'999}));
  EXPECT_EQ(set->matching("x2499"), (std::vector<int>{2'499}));
  EXPECT_TRUE(set->matches("x0"));
  EXPECT_FALSE(set->matches("y"));
}

}  // namespace
}  // namespace quorvel::comparison::gitignore
