/*
 * Checks what `compared_values` keeps of each line and which byte ranges it reports as removed,
 * and where `yaml_block_scalars` finds its bodies. The tests build their options with
 * `comments_ignored`, `ruled` or `switched`, and `values_of` compiles them, splits the text and
 * copies the outcome into a `Compared`. The switch cases set two short texts against each other;
 * other tests state exact values or ranges, whose numbers are byte offsets into the literal and
 * move with any edit to it. One test generates a long text from a fixed seed and reckons the
 * answer a second way.
 */
#include "engines/text/compared_values.hpp"

#include <gtest/gtest.h>

#include "engines/text/normalisation.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::text {
namespace {

using domain::TextCompareOptions;
using domain::TextIgnoreRule;
using Kind = domain::TextIgnoreRuleKind;
using Values = std::vector<std::optional<std::string>>;
using Ranges = std::vector<ByteRange>;

TextCompareOptions comments_ignored() {
  TextCompareOptions options;
  options.ignore_comments = true;
  return options;
}

TextCompareOptions ruled(std::string pattern, Kind kind) {
  TextCompareOptions options;
  options.ignore_rules.push_back(TextIgnoreRule{std::move(pattern), kind, true, std::nullopt});
  return options;
}

// Owns its strings, unlike the views that `ComparedValues::value` gives, so it can outlive the
// buffer they point into. A line without a value stays `nullopt`, which does not equal an empty
// string.
struct Compared {
  Values values;
  Ranges removed;
};

Compared values_of(std::string_view text, const TextCompareOptions& options,
                   std::optional<std::string_view> language = std::nullopt) {
  // Rules that do not compile fail the test here, and the early return keeps `*rules` from being
  // read. ASSERT_TRUE cannot stand in its place, because it returns without a value.
  const auto rules = text_rules::TextRules::compile(options, language);
  EXPECT_TRUE(rules);
  if (!rules) return {};
  // What `split_lines` returns is a temporary that lives to the end of this statement, long enough
  // for the span over it; the result keeps its own storage.
  const ComparedValues compared = compared_values(text, split_lines(text), *rules);
  Compared out{{}, compared.removed};
  for (std::size_t i = 0; i < compared.size(); ++i) {
    const auto value = compared.value(i);
    out.values.push_back(value ? std::optional<std::string>(*value) : std::nullopt);
  }
  return out;
}

// `name` becomes the last part of the test's name, so it must be unique in the list. An empty
// `language` means that none is given to the rules, and `same` says whether both texts must yield
// equal values.
struct SwitchCase {
  std::string name;
  TextCompareOptions options;
  std::optional<std::string> language;
  std::string left;
  std::string right;
  bool same;
};

// Takes a pointer to member, so that a row of the table can name the one switch it turns on.
TextCompareOptions switched(bool TextCompareOptions::*field) {
  TextCompareOptions options;
  options.*field = true;
  return options;
}

class EachSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(EachSwitch, IgnoresOnlyWhatItSays) {
  const SwitchCase& c = GetParam();
  const Compared left = values_of(c.left, c.options, c.language);
  const Compared right = values_of(c.right, c.options, c.language);
  // The whole lists are compared, so two lines that take no part count as equal: "# a" and "# b"
  // under the rule "^#" each give a single `nullopt`.
  if (c.same)
    EXPECT_EQ(left.values, right.values) << c.left << " | " << c.right;
  else
    EXPECT_NE(left.values, right.values) << c.left << " | " << c.right;
}

// Pairs that must become equal stand beside near misses that must stay different. Columns are
// counted in characters, not bytes: "éyzX" loses three characters, which are four bytes, and
// leaves "X" just as "abcX" does. Sharp s is not folded to "ss", and the point in 3.14 is kept
// although punctuation is ignored.
INSTANTIATE_TEST_SUITE_P(
    Switches, EachSwitch,
    ::testing::Values(
        SwitchCase{"whitespace", switched(&TextCompareOptions::ignore_whitespace), {}, "a  b\t", "a b", true},
        SwitchCase{"whitespace_kept", switched(&TextCompareOptions::ignore_whitespace), {}, "a b", "ab", false},
        SwitchCase{"all_whitespace", switched(&TextCompareOptions::ignore_all_whitespace), {}, "a b", "ab", true},
        SwitchCase{"all_whitespace_kept", switched(&TextCompareOptions::ignore_all_whitespace), {}, "a b", "a c",
                   false},
        SwitchCase{"trim", switched(&TextCompareOptions::trim_whitespace), {}, " \ta ", "a", true},
        SwitchCase{"trim_inside", switched(&TextCompareOptions::trim_whitespace), {}, "a b", "a  b", false},
        SwitchCase{"case", switched(&TextCompareOptions::ignore_case), {}, "\u00C9T\u00C9", "\u00E9t\u00E9", true},
        SwitchCase{"case_sharp_s", switched(&TextCompareOptions::ignore_case), {}, "Stra\u00DF" "e", "STRASSE", false},
        SwitchCase{"typography", switched(&TextCompareOptions::ignore_typography), {}, "\u201Ca\u201D \u2013 b",
                   "\"a\" - b", true},
        SwitchCase{"typography_kept", switched(&TextCompareOptions::ignore_typography), {}, "a-b", "a_b", false},
        SwitchCase{"punctuation", switched(&TextCompareOptions::ignore_punctuation), {}, "Hello, world!",
                   "Hello world", true},
        SwitchCase{"punctuation_numbers", switched(&TextCompareOptions::ignore_punctuation), {}, "3.14", "314", false},
        SwitchCase{"punctuation_symbols", switched(&TextCompareOptions::ignore_punctuation), {}, "a-1", "a+1", false},
        SwitchCase{"text_rule", ruled(R"(\d+)", Kind::Text), {}, "id 42 ok", "id \u0667 ok", true},
        SwitchCase{"text_rule_kept", ruled(R"(\d+)", Kind::Text), {}, "id 42 ok", "ID 42 ok", false},
        SwitchCase{"columns", ruled("1-3", Kind::Columns), {}, "abcX", "\u00E9yzX", true},
        SwitchCase{"columns_kept", ruled("1-3", Kind::Columns), {}, "abcX", "abcY", false},
        SwitchCase{"lines_rule", ruled("^#", Kind::Lines), {}, "# a", "# b", true},
        SwitchCase{"lines_rule_kept", ruled("^#", Kind::Lines), {}, "x # a", "x # b", false},
        SwitchCase{"comments", comments_ignored(), "c", "x = 1; // a", "x = 1; /* b */", true},
        SwitchCase{"comments_code", comments_ignored(), "c", "x = 1; // a", "x = 2; // a", false},
        SwitchCase{"comments_in_strings", comments_ignored(), "c", "s = \"// a\";", "s = \"// b\";", false},
        SwitchCase{"comments_unknown_language", comments_ignored(), "perl", "x # a", "x # b", false},
        SwitchCase{"comments_no_language", comments_ignored(), {}, "x // a", "x // b", false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST(ComparedValues, AreTheLinesThemselvesWithoutSwitchesOrRules) {
  // The last line break opens no fourth line, line endings are no part of a value, and an empty
  // line has the value "" and not `nullopt`.
  const Compared result = values_of("a  b\n\nC\r\n", TextCompareOptions{});
  EXPECT_EQ(result.values, (Values{"a  b", "", "C"}));
  EXPECT_TRUE(result.removed.empty());
}

TEST(ComparedValues, LinesRuleRemovesTheWholeLine) {
  // "keep" and its break fill bytes 0 to 5, so the dropped line runs from 5 to 13 with both bytes
  // of its "\r\n". The last line has no ending and stops at the end of the text, 24.
  const Compared result = values_of("keep\n# drop\r\nkeep\n# last", ruled("^#", Kind::Lines));
  EXPECT_EQ(result.values, (Values{"keep", std::nullopt, "keep", std::nullopt}));
  EXPECT_EQ(result.removed, (Ranges{{5, 13}, {18, 24}}));
}

TEST(ComparedValues, CommentsGoWithTheWhitespaceTheyWouldLeave) {
  // In the fourth line the space before the comment goes with it and the one after it stays, which
  // gives "a c" and the range 37 to 45. The final empty line had no comment to lose, so it keeps
  // an empty value.
  const Compared result =
      values_of("x = 1;  // c\n    // whole\n/* a */ y\na /* b */ c\n\n", comments_ignored(), "cpp");
  EXPECT_EQ(result.values, (Values{"x = 1;", std::nullopt, "y", "a c", ""}));
  // The comment-only line and the comment that opens the next line touch, and are merged.
  EXPECT_EQ(result.removed, (Ranges{{6, 12}, {13, 34}, {37, 45}}));
}

TEST(ComparedValues, BlockCommentAcrossLines) {
  // The breaks inside the comment are removed with it, so one range runs from the space at byte 1
  // up to "e" at byte 14. The text still counts as three lines, the middle one without a value.
  const Compared result = values_of("a /* b\nc\nd */ e\n", comments_ignored(), "c");
  EXPECT_EQ(result.values, (Values{"a", std::nullopt, "e"}));
  EXPECT_EQ(result.removed, (Ranges{{1, 14}}));
}

TEST(ComparedValues, RemovedRangesMergeOnlyWhenTheyTouch) {
  // The matches 0 to 1 and 1 to 2 touch and become one range; in "aba" the kept "b" at byte 1
  // holds them apart.
  EXPECT_EQ(values_of("aab", ruled("a", Kind::Text)).removed, (Ranges{{0, 2}}));
  EXPECT_EQ(values_of("aba", ruled("a", Kind::Text)).removed, (Ranges{{0, 1}, {2, 3}}));
}

TEST(ComparedValues, LinesLeftBlankByRulesTakeNoPart) {
  TextCompareOptions options = ruled("x", Kind::Text);
  options.ignore_punctuation = true;
  // In the first line the rule leaves " !" and the switch then leaves " ", so blankness is judged
  // after both. The last line keeps the space that stood behind its "x".
  const Compared result = values_of("x !\n!!\n\nx y", options);
  // The first line is left blank by the rule; the second and third were blank or became blank
  // by a switch alone, and keep their blank values.
  EXPECT_EQ(result.values, (Values{std::nullopt, "", "", " y"}));
}

// Many lines with numbers under -w, --ignore-case and a digits rule: enough ranges that their
// room is grown on the way, ASCII lines (matched by table) among lines with Arabic-Indic and
// fullwidth digits, capitals beyond ASCII and a final sigma (matched by the engine). Every value
// and removed range is that of a plain line-by-line reckoning.
TEST(ComparedValues, ManyRuledLinesAgreeWithALineByLineReckoning) {
  TextCompareOptions options = ruled(R"(\d+)", Kind::Text);
  options.ignore_whitespace = true;
  options.ignore_case = true;
  const std::vector<std::string> pieces{"Count ", "= ", "42", " 7", "  ", "\t", "x1y22", ";", "\u0663\u0664",
                                        "\uFF11\uFF12", "\u00C9T\u00C9 ", "\u039F\u03A3 ", "\u0130"};
  // The fixed seed gives the same text on each run. The shift drops the low bits, which repeat
  // after short periods in a generator of this kind.
  std::uint64_t state = 99;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // Most lines are ASCII, as in source text; a line of digits alone is left blank by the rule.
    const std::size_t choices = i % 5 == 0 ? pieces.size() : 8;
    // Each 97th line, from the first on, is "123" and nothing else, which makes sure that some
    // lines are left blank by the rule.
    if (i % 97 == 0) text += "123";
    for (std::size_t k = i % 97 == 0 ? 0 : next() % 9; k > 0; --k) text += pieces[next() % choices];
    text += i % 7 == 0 ? "\r\n" : "\n";
  }

  // The reckoning calls the engine and `transform` directly, without `compared_values`, so that
  // the two ways can disagree.
  const auto engine = text_rules::build(R"((?:\d)+)");
  ASSERT_TRUE(engine);
  Compared expected;
  for (const SourceLine& line : split_lines(text)) {
    Ranges matches;
    engine->push_matches(line.text, matches);
    std::string kept;
    std::size_t cursor = 0;
    for (const ByteRange& m : matches) {
      kept.append(line.text.substr(cursor, m.start - cursor));
      cursor = m.end;
    }
    kept.append(line.text.substr(cursor));
    const std::string value = transform(kept, options);
    // Matches are cut out before the switches apply, and the blank test looks at the outcome.
    // Without a match a blank line keeps its value; with one, the range grows to the whole line
    // and its ending, so the opening "123\r\n" gives 0 to 5.
    if (!matches.empty() && encodings::trim(value).empty()) {
      expected.values.push_back(std::nullopt);
      matches = {{0, line.text.size() + ending_length(line.ending)}};
    } else {
      expected.values.push_back(value);
    }
    for (const ByteRange& m : matches) {
      const ByteRange in_text{line.offset + m.start, line.offset + m.end};
      // Ranges that touch across lines merge too: after 0 to 5, a second line starting with "42"
      // would add 5 to 7 and make it 0 to 7.
      if (!expected.removed.empty() && in_text.start <= expected.removed.back().end)
        expected.removed.back().end = std::max(expected.removed.back().end, in_text.end);
      else
        expected.removed.push_back(in_text);
    }
  }
  // Guards the test itself: a text with few ranges would agree without putting the growing of
  // their room to the test.
  ASSERT_GT(expected.removed.size(), 3000u);
  const Compared result = values_of(text, options);
  EXPECT_EQ(result.values, expected.values);
  EXPECT_EQ(result.removed, expected.removed);
}

TEST(ComparedValues, YamlBlockScalarsAreNotScannedForComments) {
  const std::string text = "key: |\n  # kept\n\n  text\nnext: 1 # gone\n# whole\n";
  const Compared result = values_of(text, comments_ignored(), "yaml");
  EXPECT_EQ(result.values, (Values{"key: |", "  # kept", "", "  text", "next: 1", std::nullopt}));
  // Header forms decide whether the "#" line below is body text: "key:|" lacks the space after the
  // colon, "|2-" is a width and one chomping sign, and "|+2-" has two chomping signs and is no
  // header.
  EXPECT_EQ(values_of("key:|\n  # c\n", comments_ignored(), "yaml").values, (Values{"key:|", std::nullopt}));
  EXPECT_EQ(values_of("key: |2-\n  # c\n", comments_ignored(), "yaml").values, (Values{"key: |2-", "  # c"}));
  EXPECT_EQ(values_of("key: |+2-\n  # c\n", comments_ignored(), "yaml").values, (Values{"key: |+2-", std::nullopt}));
}

TEST(YamlBlockScalars, FindTheBodiesOfBlockScalars) {
  // The body starts after the header's line break at 5 and takes in the "#" line and the blank
  // line, up to "b" at 16.
  EXPECT_EQ(yaml_block_scalars("a: |\n  x\n  # y\n\nb: 1\n"), (Ranges{{5, 16}}));
  EXPECT_EQ(yaml_block_scalars("- >\n  x\n"), (Ranges{{4, 8}}));
  EXPECT_EQ(yaml_block_scalars("--- |\n x"), (Ranges{{6, 8}}));
  // A comment may follow the header; the body then starts after that whole line, at 12.
  EXPECT_EQ(yaml_block_scalars("a: | # note\n  x\n"), (Ranges{{12, 16}}));
  // No body is found when the header is itself in a comment, when "|" ends a plain value, or when
  // nothing follows the header.
  EXPECT_EQ(yaml_block_scalars("# a: |\n  x\n"), Ranges{});
  EXPECT_EQ(yaml_block_scalars("a: b|\n  x\n"), Ranges{});
  EXPECT_EQ(yaml_block_scalars("a: |\n"), Ranges{});
  // The header is itself indented, so the body ends at "b", which is no deeper than "a".
  EXPECT_EQ(yaml_block_scalars("  a: >-\n    x\n  b: 1\n"), (Ranges{{8, 14}}));
}

}  // namespace
}  // namespace quorvel::comparison::text
