/*
 * Checks the two language lookups: profile_for, which falls back to a default for unlisted names,
 * and comment_syntax, which may return nothing. Expectations are written out for chosen languages,
 * so a changed table entry fails here before it surfaces as odd tokens or comments. The list
 * fields are spans and are copied into vectors by small helpers to be compared. Several cases pin
 * fields on which the two lookups differ for the same language.
 */
#include "core/syntax/language_profiles.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "formats/language_catalog/catalog.hpp"

namespace quorvel::comparison::syntax {
namespace {

using Markers = std::vector<std::string_view>;
using Blocks = std::vector<BlockComment>;

// std::span has no equality operator, so the lists are compared as vectors; the copied views still
// point at the static tables.
Markers markers(std::span<const std::string_view> list) { return Markers(list.begin(), list.end()); }
Blocks blocks(std::span<const BlockComment> list) { return Blocks(list.begin(), list.end()); }

void expect_default_profile(const LanguageProfile& p) {
  EXPECT_EQ(markers(p.line_comments), Markers{"//"});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(blocks(p.block_comments), (Blocks{{"/*", "*/"}}));
  EXPECT_EQ(p.multiline_quotes, "`");
  EXPECT_EQ(p.layout, Layout::Free);
  EXPECT_FALSE(p.triple_quotes || p.inline_spaces || p.yaml_spacing || p.raw_strings || p.heredocs);
}

TEST(LanguageProfiles, UnlistedNamesGetTheDefaultProfile) {
  expect_default_profile(profile_for("zzz"));
  expect_default_profile(profile_for("plaintext"));
  // Names are compared byte for byte, so the upper-case form misses the entry that "html" has.
  expect_default_profile(profile_for("HTML"));
  expect_default_profile(profile_for("c"));
}

TEST(LanguageProfiles, ProfilesOfSomeLanguages) {
  const LanguageProfile perl = profile_for("perl");
  EXPECT_EQ(markers(perl.line_comments), Markers{"#"});
  EXPECT_EQ(perl.multiline_quotes, "\"'`");
  const LanguageProfile python = profile_for("python");
  EXPECT_EQ(python.layout, Layout::Indentation);
  EXPECT_TRUE(python.triple_quotes);
  EXPECT_EQ(profile_for("html").layout, Layout::Verbatim);
  EXPECT_TRUE(profile_for("html").block_comments.size() == 1 && profile_for("html").line_comments.empty());
  const LanguageProfile yaml = profile_for("yaml");
  EXPECT_TRUE(yaml.inline_spaces && yaml.yaml_spacing);
  EXPECT_EQ(profile_for("rust").multiline_quotes, "\"`");
  EXPECT_TRUE(profile_for("rust").raw_strings);
  EXPECT_TRUE(profile_for("shell").heredocs);
  // Only the tokenizer profile lacks here-documents for this language; its comment syntax has
  // them, as a later test checks.
  EXPECT_FALSE(profile_for("hcl").heredocs);
  EXPECT_EQ(profile_for("shell").layout, Layout::Lines);
}

TEST(CommentSyntaxTable, CoversTheListedLanguagesOnly) {
  // A tokenizer profile does not imply a comment syntax: "perl" has its own profile but none here.
  // "C" fails by its case alone, since "c" is known.
  for (std::string_view name : {"perl", "pug", "plaintext", "zzz", "raku", "bat", "restructuredtext", "aes", "C"})
    EXPECT_FALSE(comment_syntax(name)) << name;
  // Counting over the catalog catches entries added or lost by accident. A language that gains a
  // comment syntax must raise the expected number too.
  std::size_t known = 0;
  for (const std::string& name : language_catalog::catalog().languages) {
    if (comment_syntax(name)) ++known;
  }
  EXPECT_EQ(known, 101u);
}

TEST(CommentSyntaxTable, DiffersFromTheProfileWhereItShould) {
  const auto css = comment_syntax("css");
  ASSERT_TRUE(css);
  EXPECT_TRUE(css->line_comments.empty());
  EXPECT_EQ(blocks(css->block_comments), (Blocks{{"/*", "*/"}}));
  const auto php = comment_syntax("php");
  ASSERT_TRUE(php);
  EXPECT_EQ(markers(php->line_comments), (Markers{"//", "#"}));
  // "#" starts a PHP comment for the scanner only; the tokenizer's list has just "//".
  EXPECT_EQ(markers(profile_for("php").line_comments), Markers{"//"});
  EXPECT_TRUE(php->attribute_brackets);
  const auto hcl = comment_syntax("hcl");
  ASSERT_TRUE(hcl);
  EXPECT_TRUE(hcl->heredocs);
  EXPECT_EQ(markers(hcl->line_comments), (Markers{"//", "#"}));
}

TEST(CommentSyntaxTable, TriesMarkersInOrder) {
  // The vectors compare in order, so swapping two pairs in a table fails the test even though the
  // set of markers stays the same.
  EXPECT_EQ(blocks(comment_syntax("lua")->block_comments), (Blocks{{"--[[", "]]"}, {"--[=[", "]=]"}}));
  EXPECT_EQ(blocks(comment_syntax("pascal")->block_comments), (Blocks{{"(*", "*)"}, {"{", "}"}}));
  const auto sql = comment_syntax("sql");
  EXPECT_EQ(sql->escapes, EscapeStyle::NoBackslash);
  EXPECT_EQ(sql->multiline_quotes, "\"'");
  const auto shell = comment_syntax("shell");
  // With this position the "#" in "$#" opens no comment, because a dollar sign and not whitespace
  // precedes it.
  EXPECT_EQ(shell->comment_position, CommentPosition::AfterSpace);
  EXPECT_EQ(shell->escapes, EscapeStyle::BackslashInDoubleQuotes);
  EXPECT_EQ(comment_syntax("ini")->comment_position, CommentPosition::LineStart);
  EXPECT_EQ(comment_syntax("ini")->quotes, "");
  EXPECT_EQ(comment_syntax("yaml")->quotes, "\"'");
  EXPECT_TRUE(comment_syntax("yaml")->yaml_block_scalars);
  EXPECT_EQ(comment_syntax("c")->quotes, "\"'`");
  EXPECT_TRUE(comment_syntax("cpp")->prefixed_raw_strings);
  EXPECT_TRUE(comment_syntax("rust")->nested_comments);
}

}  // namespace
}  // namespace quorvel::comparison::syntax
