/*
 * Pins how lines are cut into tokens, which tokens each switch drops or evens out, and how byte
 * ranges become columns. Two helpers carry most token checks: one shows the kept tokens as text
 * cut from the line, the other compares two lines' numbers. A rule that only changes numbering,
 * such as ignoring case, is therefore visible through the second helper and not the first. The
 * column tests pass byte ranges directly and need no tokens.
 */
#include "engines/text/inline_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::text {
namespace {

using domain::ColumnSpan;
using domain::TextCompareOptions;
using encodings::ByteRange;
using Ranges = std::vector<ByteRange>;

// Takes pointers to members so that a test can switch on one or two flags by name and leave the
// rest at their defaults.
TextCompareOptions token_options(bool TextCompareOptions::*field, bool TextCompareOptions::*also = nullptr) {
  TextCompareOptions options;
  options.*field = true;
  if (also) options.*also = true;
  return options;
}

// The token texts of a line (ranges cut from the line), for readable expectations.
std::vector<std::string> token_texts(std::string_view line, const TextCompareOptions& options,
                                     const Ranges& ignored = {}) {
  TokenTable table;
  const ComparedTokens tokens = compared_tokens(line, ignored, options, table);
  std::vector<std::string> texts;
  for (const ByteRange& r : tokens.ranges) texts.emplace_back(line.substr(r.start, r.end - r.start));
  return texts;
}

// Whether two lines give the same token numbers.
bool same_tokens(std::string_view a, std::string_view b, const TextCompareOptions& options) {
  // Both lines must share one table, since numbers from separate tables mean nothing to each
  // other. Which line is numbered first does not affect equality.
  TokenTable table;
  return compared_tokens(a, {}, options, table).ids == compared_tokens(b, {}, options, table).ids;
}

using Texts = std::vector<std::string>;

TEST(ComparedTokens, AreWordRunsSpaceRunsAndSingleOtherCharacters) {
  EXPECT_EQ(token_texts("x_1 = 3.14", {}), (Texts{"x_1", " ", "=", " ", "3", ".", "14"}));
  // The point between digits and the equals sign (no punctuation) stay.
  EXPECT_EQ(token_texts("x_1 = 3.14", token_options(&TextCompareOptions::ignore_punctuation)),
            (Texts{"x_1", " ", "=", " ", "3", ".", "14"}));
  // Accented letters and ideographs form word runs, while each exclamation mark is a token of its
  // own.
  EXPECT_EQ(token_texts("\u00E9t\u00E9  \u4E2D\u6587!!", {}), (Texts{"\u00E9t\u00E9", "  ", "\u4E2D\u6587", "!", "!"}));
  EXPECT_TRUE(token_texts("", {}).empty());
}

TEST(ComparedTokens, PunctuationSwitchSparesMarksOfNumbers) {
  const TextCompareOptions punctuation = token_options(&TextCompareOptions::ignore_punctuation);
  EXPECT_EQ(token_texts("-5", punctuation), (Texts{"-", "5"}));
  // After a letter or a digit the minus joins two words and is dropped; at the line's start or
  // after a bracket, as in "-5" and "(-5)", it is a sign and stays.
  EXPECT_EQ(token_texts("a-5", punctuation), (Texts{"a", "5"}));
  EXPECT_EQ(token_texts("3-5", punctuation), (Texts{"3", "5"}));
  EXPECT_EQ(token_texts("(-5)", punctuation), (Texts{"-", "5"}));
  EXPECT_EQ(token_texts("- 5", punctuation), (Texts{"5"}));
  EXPECT_EQ(token_texts("1,000", punctuation), (Texts{"1", ",", "000"}));
  // The space before the dropped full stop goes with it, or "done ." would keep a space token that
  // "done" lacks.
  EXPECT_TRUE(same_tokens("done .", "done", punctuation));
  EXPECT_TRUE(same_tokens("a , b", "a, b", punctuation));
  EXPECT_EQ(token_texts("a , b", punctuation), (Texts{"a", " ", "b"}));
  // A mark between words still parts them, so "a+b" cannot become the single token "ab".
  EXPECT_FALSE(same_tokens("a+b", "ab", punctuation));
}

TEST(ComparedTokens, WhitespaceSwitches) {
  EXPECT_EQ(token_texts("  a b  ", token_options(&TextCompareOptions::trim_whitespace)), (Texts{"a", " ", "b"}));
  // Trimming touches the ends alone; inner runs of different length still differ.
  EXPECT_FALSE(same_tokens("a   b", "a b", token_options(&TextCompareOptions::trim_whitespace)));
  EXPECT_TRUE(same_tokens("a   b", "a b", token_options(&TextCompareOptions::ignore_whitespace)));
  EXPECT_TRUE(same_tokens("a\tb ", " a b", token_options(&TextCompareOptions::ignore_whitespace)));
  EXPECT_EQ(token_texts("a b ", token_options(&TextCompareOptions::ignore_all_whitespace)), (Texts{"a", "b"}));
  // No space token was kept here, so dropping the trailing mark must not take "a" away with it.
  EXPECT_EQ(token_texts("a .", token_options(&TextCompareOptions::ignore_all_whitespace,
                                        &TextCompareOptions::ignore_punctuation)),
            (Texts{"a"}));
  EXPECT_FALSE(same_tokens("a b", "a  b", {}));
}

TEST(ComparedTokens, CaseAndTypography) {
  const TextCompareOptions case_ignored = token_options(&TextCompareOptions::ignore_case);
  // Lowercasing maps character by character and leaves the sharp s as it is, so it does not equal
  // "ss".
  EXPECT_FALSE(same_tokens("Stra\u00DF" "e", "STRASSE", case_ignored));
  EXPECT_TRUE(same_tokens("\u00C9t\u00C9", "\u00E9t\u00E9", case_ignored));
  EXPECT_FALSE(same_tokens("\u00C9", "\u00E9", {}));
  const TextCompareOptions typography = token_options(&TextCompareOptions::ignore_typography);
  EXPECT_TRUE(same_tokens("\u201Chi\u201D \u2014 ok", "\"hi\" - ok", typography));
  // The ellipsis is one token whatever it becomes, so it never matches three full stops inline.
  EXPECT_FALSE(same_tokens("ok\u2026", "ok...", typography));
  EXPECT_TRUE(same_tokens("a\u00A0b", "a b", typography));
  EXPECT_FALSE(same_tokens("\u201Chi\u201D", "\"hi\"", {}));
}

TEST(ComparedTokens, IgnoredCharactersBelongToNoTokenAndEndNone) {
  TokenTable table;
  const ComparedTokens tokens = compared_tokens("abXYcd", Ranges{{2, 4}}, {}, table);
  EXPECT_EQ(tokens.ranges, (Ranges{{0, 6}}));
  // Numbered in the same table as the split token, so equal ids prove that the joined text is
  // "abcd".
  EXPECT_EQ(tokens.ids, compared_tokens("abcd", {}, {}, table).ids);
  // With the digits ignored, the spaces on both sides join into one run. Its range still covers
  // the digits, which is why the cut text shows them.
  EXPECT_EQ(token_texts("a 12 b", {}, Ranges{{2, 4}}), (Texts{"a", " 12 ", "b"}));
  EXPECT_TRUE(token_texts("xyz", {}, Ranges{{0, 3}}).empty());
}

TEST(ColumnSpans, CountUtf16UnitsFromOne) {
  // The emoji takes four bytes but two UTF-16 units, so the letter after it starts at column 3.
  EXPECT_EQ(column_spans("\U0001F600a", Ranges{{4, 5}}, {}), (std::vector<ColumnSpan>{{3, 4}}));
  EXPECT_EQ(column_spans("ab", Ranges{{0, 1}}, {}), (std::vector<ColumnSpan>{{1, 2}}));
  // The accented letter takes two bytes and one column: bytes 1 to 4 hold two characters, columns
  // 2 and 3.
  EXPECT_EQ(column_spans("a\u00E9b", Ranges{{1, 4}}, {}), (std::vector<ColumnSpan>{{2, 4}}));
  EXPECT_EQ(column_spans("abc def", Ranges{{0, 3}, {4, 7}}, {}), (std::vector<ColumnSpan>{{1, 4}, {5, 8}}));
}

TEST(ColumnSpans, LeaveOutIgnoredParts) {
  // The ignored range covers the whole change, so no empty span may come out.
  EXPECT_TRUE(column_spans("abcdef", Ranges{{2, 4}}, Ranges{{1, 5}}).empty());
  EXPECT_EQ(column_spans("abcdef", Ranges{{0, 6}}, Ranges{{2, 4}}), (std::vector<ColumnSpan>{{1, 3}, {5, 7}}));
  // The first ignored byte moves the start to column 2; the second range begins after the change
  // and has no effect.
  EXPECT_EQ(column_spans("abcdef", Ranges{{0, 4}}, Ranges{{0, 1}, {5, 6}}), (std::vector<ColumnSpan>{{2, 5}}));
}

}  // namespace
}  // namespace quorvel::comparison::text
