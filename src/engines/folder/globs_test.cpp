/*
 * Checks how user patterns become globs, by counting the globs and matching paths, and that
 * refusals quote the user's own text.
 */
#include "engines/folder/globs.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::folder {
namespace {

TEST(BuildGlobs, TurnsUserPatternsIntoGlobs) {
  // The three spellings of build give one pattern with two globs, " / " shrinks to nothing, and
  // *.log adds one, which makes three.
  const auto set = build_globs({"build/", " build", "build", " / ", "*.log"}, false);
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->size(), 3u);
  EXPECT_TRUE(set->matches("build"));
  EXPECT_TRUE(set->matches("x/build/y"));
  EXPECT_TRUE(set->matches("a/b.log"));
  const auto slashes = build_globs({"a\\b", "a[\\]c"}, false);
  ASSERT_TRUE(slashes.has_value());
  EXPECT_TRUE(slashes->matches("a/b"));
  EXPECT_TRUE(slashes->matches("a\\c"));
  const auto folded = build_globs({"README"}, true);
  ASSERT_TRUE(folded.has_value());
  EXPECT_TRUE(folded->matches("readme"));
  // A letter with a combining accent and its single-character form compose to the same text,
  // leaving one pattern and its folder glob.
  const auto forms = build_globs({"e\xCC\x81", "\xC3\xA9"}, false);
  ASSERT_TRUE(forms.has_value());
  EXPECT_EQ(forms->size(), 2u);
  EXPECT_TRUE(build_globs({}, false)->empty());
}

TEST(BuildGlobs, RefusesBadPatternsInTheUsersWords) {
  const auto unclosed = build_globs({" a\\[b "}, false);
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error().kind(), errors::AppError::Kind::InvalidIgnoreRule);
  // The message keeps the blanks and the backslash that normalising changes.
  EXPECT_EQ(unclosed.error().text(), "The folder pattern “ a\\[b ” cannot be read: unclosed character class; missing ']'");
  std::string deep;
  // 33 levels is one over the limit.
  for (int i = 0; i < 33; ++i) deep += "{a,";
  for (int i = 0; i < 33; ++i) deep += "}";
  const auto nested = build_globs({deep}, false);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().text(),
            "The folder pattern “" + deep + "” cannot be read: its groups in braces are nested more than 32 deep");
  // Braces inside a character class do not count as nesting.
  EXPECT_TRUE(build_globs({"[{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{]*"}, false).has_value());
}

}  // namespace
}  // namespace quorvel::comparison::folder
