/*
 * Tests how text options are compiled and how the result is applied to a line. Small builders make
 * rules and options, and refusal() compiles options that must fail and returns the sentence for an
 * exact comparison. The compile tests cover limits, the order in which problems are reported, and
 * what enabled, disabled and empty rules leave behind. The last test checks the byte ranges for a
 * line. Compiled rules point back at their options, so the tests that use them keep the options in
 * a local variable.
 */
#include "core/text_rules/text_rules.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text_rules {
namespace {

using domain::TextCompareOptions;
using domain::TextIgnoreRule;
using Kind = domain::TextIgnoreRuleKind;

TextIgnoreRule rule(std::string pattern, Kind kind = Kind::Text, bool enabled = true) {
  return TextIgnoreRule{std::move(pattern), kind, enabled, std::nullopt};
}

TextCompareOptions with_rules(std::vector<TextIgnoreRule> rules) {
  TextCompareOptions options;
  options.ignore_rules = std::move(rules);
  return options;
}

// Also checks the error kind and the code that the command layer gives it, so each refusal test
// covers those as well. The early return avoids reading an error that is not there when compile
// succeeds.
std::string refusal(const TextCompareOptions& options, std::optional<std::string_view> language = std::nullopt) {
  const auto compiled = TextRules::compile(options, language);
  EXPECT_FALSE(compiled);
  if (compiled) return {};
  EXPECT_EQ(compiled.error().kind(), errors::AppError::Kind::InvalidIgnoreRule);
  EXPECT_EQ(errors::CommandError::from(compiled.error()).code, "invalid_ignore_rule");
  return compiled.error().message();
}

TEST(TextRulesCompile, TakesAtMostFiftyRules) {
  TextCompareOptions options = with_rules(std::vector<TextIgnoreRule>(50, rule("x")));
  EXPECT_TRUE(TextRules::compile(options, std::nullopt));
  // The extra rule is malformed and every rule is then disabled, which shows two things: the count
  // is checked before any pattern, and disabled rules count towards the limit.
  options.ignore_rules.push_back(rule("(", Kind::Text, false));
  for (auto& r : options.ignore_rules) r.enabled = false;
  EXPECT_EQ(refusal(options), "A comparison takes at most 50 ignore rules; 51 were given");
}

TEST(TextRulesCompile, RefusesTheFirstBadRuleEvenWhenDisabled) {
  // Two rules are bad here, the second and the third. The second is reported although it is
  // disabled, since rules are checked in list order whatever their state.
  EXPECT_EQ(refusal(with_rules({rule("ok"), rule("(a", Kind::Lines, false), rule("0", Kind::Columns)})),
            "The ignore pattern \"(a\" is not a valid regular expression: missing ): (a");
  EXPECT_EQ(refusal(with_rules({rule("0", Kind::Columns), rule("(a")})),
            "The ignored columns \"0\" start at column 0; the first column is 1");
  EXPECT_EQ(refusal(with_rules({rule("9-3", Kind::Columns, false)})),
            "The ignored columns \"9-3\" end before they start: column 3 comes before column 9");
  // The pattern is short and well formed, so it is refused for its repetition count and not for
  // its length or syntax.
  EXPECT_EQ(refusal(with_rules({rule("x{1001}", Kind::Lines)})),
            "The ignore pattern \"x{1001}\" is too complex to match; write it with fewer or smaller repetitions");
}

TEST(TextRulesCompile, PatternsAreAtMostAThousandCharacters) {
  // The quoted pattern is cut to its first 80 characters followed by an ellipsis, which keeps the
  // message short.
  EXPECT_EQ(refusal(with_rules({rule(std::string(1001, 'a'))})),
            "The ignore pattern \"" + std::string(80, 'a') + "\u2026\" is longer than 1000 characters");
  // 1000 accented letters take 2000 bytes in UTF-8, so this would fail if the limit counted bytes.
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += "\u00E9";
  EXPECT_TRUE(TextRules::compile(with_rules({rule(accented)}), std::nullopt));
  // 100 characters are within the length limit, so the syntax error is reported; the quote keeps
  // the bracket and 79 letters, 80 in all.
  const std::string long_and_bad = "(" + std::string(99, 'b');
  EXPECT_TRUE(refusal(with_rules({rule(long_and_bad)}))
                  .starts_with("The ignore pattern \"(" + std::string(79, 'b') + "\u2026\" is not a valid regular "
                                                                                "expression: missing ): "));
}

// An empty pattern is accepted for every kind and must not reach the compiled rules: an empty
// regular expression would match everywhere.
TEST(TextRulesCompile, EmptyPatternsHaveNoEffect) {
  const TextCompareOptions options = with_rules({rule(""), rule("", Kind::Lines), rule("", Kind::Columns)});
  const auto compiled = TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(compiled);
  EXPECT_TRUE(compiled->text_patterns.empty());
  EXPECT_FALSE(compiled->line_patterns);
  EXPECT_TRUE(compiled->ignored_columns.empty());
  EXPECT_FALSE(compiled->removes_text());
  EXPECT_EQ(rule_problem("", Kind::Text), std::nullopt);
}

// Of seven rules, two are disabled and the blank column rule adds no range. Columns 5-9 and 1-4 do
// not overlap but touch, so they merge into 1-9 whatever their order in the list.
TEST(TextRulesCompile, KeepsEnabledRulesOnly) {
  const TextCompareOptions options =
      with_rules({rule("a"), rule("b", Kind::Text, false), rule("^#", Kind::Lines), rule("5-9", Kind::Columns),
                  rule("1-4", Kind::Columns), rule("20-", Kind::Columns, false), rule(" ", Kind::Columns)});
  const auto compiled = TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->text_patterns.size(), 1u);
  ASSERT_TRUE(compiled->line_patterns);
  EXPECT_TRUE(compiled->line_patterns->matches_any("# x"));
  EXPECT_EQ(compiled->ignored_columns, (std::vector<ColumnRange>{{1, 9}}));
  EXPECT_TRUE(compiled->removes_text());
  // The same address shows that the rules refer to the caller's options and hold no copy.
  EXPECT_EQ(&compiled->options(), &options);

  // 2- has no end, so merging it with 1-3 gives a range from column 1 that has no end either.
  const TextCompareOptions overlapping = with_rules({rule("1-3", Kind::Columns), rule("2-", Kind::Columns)});
  const auto open = TextRules::compile(overlapping, std::nullopt);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->ignored_columns, (std::vector<ColumnRange>{{1, std::nullopt}}));
}

TEST(TextRulesCompile, SettlesWhetherCommentsCanBeLeftOut) {
  TextCompareOptions options;
  const std::string unknown =
      "Comments are compared: the language of the text is not known, so neither is how its comments are written";
  // Comments are not ignored by these options, so a known language sets neither the language nor a
  // note.
  auto compiled = TextRules::compile(options, "c");
  ASSERT_TRUE(compiled);
  EXPECT_FALSE(compiled->comment_language);
  EXPECT_FALSE(compiled->comment_note);

  options.ignore_comments = true;
  compiled = TextRules::compile(options, std::nullopt);
  EXPECT_EQ(compiled->comment_note, unknown);
  // "plaintext" and "text" are treated like a missing language, while perl below is named in its
  // note.
  compiled = TextRules::compile(options, "plaintext");
  EXPECT_EQ(compiled->comment_note, unknown);
  compiled = TextRules::compile(options, "text");
  EXPECT_EQ(compiled->comment_note, unknown);
  compiled = TextRules::compile(options, "perl");
  EXPECT_EQ(compiled->comment_note, "Comments are compared: how comments are written in perl is not known");
  EXPECT_FALSE(compiled->comment_language);
  compiled = TextRules::compile(options, "python");
  EXPECT_EQ(compiled->comment_language, "python");
  EXPECT_FALSE(compiled->comment_note);
  EXPECT_TRUE(compiled->removes_text());
}

TEST(TextRulesCompile, ReadsTheToleranceLast) {
  TextCompareOptions options;
  // A tolerance of blanks counts as none given, and blanks around a number are skipped.
  options.number_tolerance = "  ";
  auto compiled = TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(compiled);
  EXPECT_FALSE(compiled->tolerance);
  options.number_tolerance = " 0.01 ";
  compiled = TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->tolerance, 0.01);
  options.number_tolerance = "-1";
  EXPECT_EQ(refusal(options), "The number tolerance \"-1\" is not a number of 0 or more, such as 0.01");
  // The tolerance is still -1 here, so the message shows that a bad rule is reported first.
  options.ignore_rules = {rule("(")};
  EXPECT_EQ(refusal(options), "The ignore pattern \"(\" is not a valid regular expression: missing ): (");
}

TEST(TextRulesMatches, PatternsThenColumnsByCharacter) {
  const TextCompareOptions options = with_rules({rule("x+"), rule("2-3", Kind::Columns), rule("9-", Kind::Columns)});
  const auto compiled = TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(compiled);
  std::vector<ByteRange> ranges;
  compiled->push_text_matches("a\u00E9bcxx", ranges);
  // The pattern match comes first although it lies later in the line: ranges are grouped by source
  // and not sorted. The x's are bytes 5 to 7, and columns 2-3 cover é and b, bytes 1 to 4. The
  // line has 6 characters, so 9- adds nothing.
  EXPECT_EQ(ranges, (std::vector<ByteRange>{{5, 7}, {1, 4}}));
  ranges.clear();
  // Column 2 lies past the end of a one-character line.
  compiled->push_text_matches("a", ranges);
  EXPECT_TRUE(ranges.empty());
  ranges.clear();
  compiled->push_text_matches("abcdefghijk", ranges);
  // 9- begins after 8 characters, at byte 8, and runs to the end of the line at byte 11.
  EXPECT_EQ(ranges, (std::vector<ByteRange>{{1, 3}, {8, 11}}));
}

}  // namespace
}  // namespace quorvel::comparison::text_rules
