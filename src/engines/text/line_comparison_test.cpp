/*
 * Checks the line comparison from the outside: small texts go in through the public entries or the
 * helpers `compared` and `compared_within`, and the finished result is held against exact expected
 * values. Differences are mostly turned into one-line strings by `describe` and `described`, so
 * one expected string covers kind, line numbers, message, previews and column spans together.
 * Three tables of cases drive the parameterized suites for records, sync points and token
 * analysis. The single tests cover what a table cannot show, such as caps, cancellation, previews
 * and agreement between two entries. A change of wording, column counting or record order in the
 * comparison therefore shows up here as a failed string.
 */
#include "engines/text/line_comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/text/line_comparison_test_support.hpp"

namespace quorvel::comparison::text {
namespace {

using domain::TextCompareOptions;
using domain::TextIgnoreRule;
using domain::TextIgnoreRuleKind;
using Records = std::vector<std::string>;

// With the default options a CRLF line equals the same line ending in LF. Switching the
// normalisation off is what makes a line ending a reportable change.
TextCompareOptions line_endings_kept() {
  return options_where([](TextCompareOptions& o) { o.normalize_line_endings = false; });
}

// The lambda captures the arguments by reference, which holds because `options_where` hands back
// finished options before this function's parameters go away.
TextCompareOptions with_rule(std::string pattern, TextIgnoreRuleKind kind) {
  return options_where([&](TextCompareOptions& o) { o.ignore_rules.push_back({pattern, kind, true, std::nullopt}); });
}

// The tolerance stays text here, so a value that is no valid tolerance, such as "-1", can reach
// the compile step and be refused there.
TextCompareOptions with_tolerance(std::string tolerance) {
  return options_where([&](TextCompareOptions& o) { o.number_tolerance = tolerance; });
}

// One pair of texts with its options and the full list of records expected, in order. An empty
// list states that the texts count as equal under those options.
struct RecordCase {
  std::string name;
  std::string left;
  std::string right;
  TextCompareOptions options;
  Records records;
};

// The trailing underscore keeps the class apart from the alias `Records` in the same namespace.
// The name is also part of the test names, so a test filter has to use it.
class Records_ : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records_, AreReportedInReadingOrder) {
  const RecordCase& c = GetParam();
  const domain::TextComparisonResult result = compared(c.left, c.right, c.options);
  EXPECT_EQ(described(result.differences), c.records);
  // Ids follow the position in the list and start at 0, so a record added late, such as the
  // final-newline one, must be numbered in sequence too.
  for (std::size_t i = 0; i < result.differences.size(); ++i) EXPECT_EQ(result.differences[i].id, i);
  // The summary and the list agree only because these texts stay below the listing cap; past it
  // the summary goes on counting while the list stops.
  EXPECT_EQ(domain::counted_total(result.summary), result.differences.size());
}

INSTANTIATE_TEST_SUITE_P(
    LineComparison, Records_,
    ::testing::Values(
        RecordCase{"changed_word", "one two three\n", "one 2 three\n", {},
                   {"changed 1/1 \"Line 1 changed\" [one two three|one 2 three] spans 5-8|5-6"}},
        RecordCase{"added_line", "a\nc\n", "a\nb\nc\n", {}, {"added -/2 at 1/- \"Line 2 added\" [|b]"}},
        RecordCase{"added_at_the_end", "a\n", "a\nb\n", {}, {"added -/2 at 1/- \"Line 2 added\" [|b]"}},
        RecordCase{"added_at_the_start", "b\n", "a\nb\n", {}, {"added -/1 at 0/- \"Line 1 added\" [|a]"}},
        RecordCase{"removed_line", "a\nb\nc\n", "a\nc\n", {}, {"removed 2/- at -/1 \"Line 2 removed\" [b|]"}},
        RecordCase{"three_removed_one_added", "keep\nalpha one\nbeta two\ngamma three\nend\n", "keep\nbeta 2\nend\n", {},
                   {"removed 2/- at -/1 \"Line 2 removed\" [alpha one|]",
                    "changed 3/2 \"Line 3 changed\" [beta two|beta 2] spans 6-9|6-7",
                    "removed 4/- at -/2 \"Line 4 removed\" [gamma three|]"}},
        RecordCase{"replacements_paired_across", "alpha beta\ngamma delta\n", "gamma delta x\nalpha beta y\n", {},
                   {"changed 1/2 \"Line 1 changed\" [alpha beta|alpha beta y] spans |11-13",
                    "changed 2/1 \"Line 2 changed\" [gamma delta|gamma delta x] spans |12-14"}},
        RecordCase{"unicode_form_only", "caf\u00E9\n", "cafe\u0301\n", {},
                   {"changed 1/1 \"Line 1 changed only in its Unicode form: the same characters, composed "
                    "differently\" [caf\u00E9|cafe\u0301] spans 1-5|1-6"}},
        RecordCase{"emoji_counts_two_columns", "\U0001F600 smile\n", "\U0001F600 frown\n", {},
                   {"changed 1/1 \"Line 1 changed\" [\U0001F600 smile|\U0001F600 frown] spans 4-9|4-9"}},
        RecordCase{"combining_mark_counts_one_column", "n\u0303o x\n", "n\u0303o y\n", {},
                   {"changed 1/1 \"Line 1 changed\" [n\u0303o x|n\u0303o y] spans 5-6|5-6"}},
        RecordCase{"line_endings_changed", "a\r\nb\r\n", "a\nb\n", line_endings_kept(),
                   {"changed 1/1 \"Line 1 line ending changed from CRLF to LF\" [a (CRLF)|a (LF)] crlf>lf",
                    "changed 2/2 \"Line 2 line ending changed from CRLF to LF\" [b (CRLF)|b (LF)] crlf>lf"}},
        RecordCase{"line_endings_normalised", "a\r\nb\r\n", "a\nb\n", {}, {}},
        RecordCase{"text_and_ending_changed", "a x\r\n", "a y\n", line_endings_kept(),
                   {"changed 1/1 \"Line 1 changed\" [a x|a y] crlf>lf spans 3-4|3-4"}},
        RecordCase{"lone_carriage_returns", "a\rb\r", "a\rc\r", line_endings_kept(),
                   {"changed 2/2 \"Line 2 changed\" [b|c] spans 1-2|1-2"}},
        RecordCase{"no_newline_left",
                   "a\nb", "a\nb\n", {},
                   {"changed 2/2 \"No newline at end of the left file\" [b (no newline at end of file)|b (newline at end "
                    "of file)] none>lf eof"}},
        RecordCase{"no_newline_right_with_endings_kept",
                   "a\r\nb\r\n", "a\r\nb", line_endings_kept(),
                   {"changed 2/2 \"No newline at end of the right file\" [b (newline at end of file)|b (no newline at end "
                    "of file)] crlf>none eof"}},
        RecordCase{"no_newline_and_changed", "a\nb", "a\nc\n", {},
                   {"changed 2/2 \"Line 2 changed\" [b|c] spans 1-2|1-2",
                    "changed 2/2 \"No newline at end of the left file\" [b (no newline at end of file)|c (newline at end "
                    "of file)] none>lf eof"}},
        RecordCase{"no_newline_whitespace_ignored", "a\nb", "a\nb\n",
                   options_where([](TextCompareOptions& o) { o.ignore_whitespace = true; }), {}},
        RecordCase{"no_newline_all_whitespace_ignored", "a\nb", "a\nb\n",
                   options_where([](TextCompareOptions& o) { o.ignore_all_whitespace = true; }), {}},
        RecordCase{"no_newline_blank_lines_ignored", "a\nb", "a\nb\n",
                   options_where([](TextCompareOptions& o) { o.ignore_blank_lines = true; }), {}},
        RecordCase{"line_order_ignored", "a\nb\nc\n", "c\na\nb\n",
                   options_where([](TextCompareOptions& o) { o.ignore_line_order = true; }), {}},
        RecordCase{"line_order_ignored_added_after_partner", "a\nb\n", "b\nx\na\n",
                   options_where([](TextCompareOptions& o) { o.ignore_line_order = true; }),
                   {"added -/2 at 2/- \"Line 2 added\" [|x]"}},
        RecordCase{"line_order_ignored_no_newline", "a\nb", "b\na\n",
                   options_where([](TextCompareOptions& o) { o.ignore_line_order = true; }),
                   {"changed 2/2 \"No newline at end of the left file\" [no newline at end of file|newline at end of "
                    "file] none>lf eof"}},
        RecordCase{"sync_point_pairs_lines", "x\ny\n", "y\nx\n",
                   options_where([](TextCompareOptions& o) { o.sync_points = {{1, 2}}; }),
                   {"added -/1 at 0/- \"Line 1 added\" [|y]", "removed 2/- at -/2 \"Line 2 removed\" [y|]"}},
        RecordCase{"sync_point_pairs_unequal_lines", "a\nx\nb\n", "a\ny\nb\nz\n",
                   options_where([](TextCompareOptions& o) { o.sync_points = {{2, 2}}; }),
                   {"changed 2/2 \"Line 2 changed\" [x|y] spans 1-2|1-2", "added -/4 at 3/- \"Line 4 added\" [|z]"}},
        RecordCase{"numbers_within_tolerance", "v 1.000\nw\n", "v 1.004\nw\n", with_tolerance("0.01"), {}},
        RecordCase{"number_alike_in_changed_line", "x 1.000 y\n", "x 1.005 z\n", with_tolerance("0.01"),
                   {"changed 1/1 \"Line 1 changed\" [x 1.000 y|x 1.005 z] spans 9-10|9-10"}},
        RecordCase{"number_not_alike_in_changed_line", "x 1.0 y\n", "x 2.0 z\n", with_tolerance("0.01"),
                   {"changed 1/1 \"Line 1 changed\" [x 1.0 y|x 2.0 z] spans 3-6,7-8|3-6,7-8"}},
        RecordCase{"number_outside_tolerance", "v 1.0\n", "v 1.5\n", with_tolerance("0.01"),
                   {"changed 1/1 \"Line 1 changed\" [v 1.0|v 1.5] spans 3-6|3-6"}},
        RecordCase{"ignored_text_left_out_of_spans", "id 17 a\n", "id 42 b\n", with_rule(R"(\d+)", TextIgnoreRuleKind::Text),
                   {"changed 1/1 \"Line 1 changed\" [id 17 a|id 42 b] spans 7-8|7-8"}},
        RecordCase{"ignored_lines_are_no_difference", "a\n# one\nb\n", "a\n# two\n# three\nb\n",
                   with_rule("^#", TextIgnoreRuleKind::Lines), {}},
        RecordCase{"blank_lines_ignored", "a\n\n\nb\n", "a\nb\n  \n",
                   options_where([](TextCompareOptions& o) { o.ignore_blank_lines = true; }), {}},
        RecordCase{"case_ignored_inline", "Total: 5 ITEMS\n", "total: 6 items\n",
                   options_where([](TextCompareOptions& o) { o.ignore_case = true; }),
                   {"changed 1/1 \"Line 1 changed\" [Total: 5 ITEMS|total: 6 items] spans 8-9|8-9"}},
        RecordCase{"whitespace_ignored_inline", "a  b c\n", "a b  d\n",
                   options_where([](TextCompareOptions& o) { o.ignore_whitespace = true; }),
                   {"changed 1/1 \"Line 1 changed\" [a  b c|a b  d] spans 6-7|6-7"}},
        RecordCase{"punctuation_ignored_inline", "done, x\n", "done y\n",
                   options_where([](TextCompareOptions& o) { o.ignore_punctuation = true; }),
                   {"changed 1/1 \"Line 1 changed\" [done, x|done y] spans 7-8|6-7"}},
        RecordCase{"typography_ignored", "\u201Cquoted\u201D \u2014 text\n", "\"quoted\" - text\n",
                   options_where([](TextCompareOptions& o) { o.ignore_typography = true; }), {}},
        RecordCase{"trimmed", "  a b\t\n", "a b\n",
                   options_where([](TextCompareOptions& o) { o.trim_whitespace = true; }), {}},
        RecordCase{"empty_texts", "", "", {}, {}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(LineComparison, ReplacementLongerThanItsPairsIsCut) {
  // 3 lines replaced by 20: the first 12 added lines take part in the pairing, the last 8 are
  // added after the last removed line.
  const std::string right = lines_text(20, [](std::size_t i) { return "n" + std::to_string(i); });
  const domain::TextComparisonResult result = compared("one\ntwo\nthree\n", right);
  // 20 records are 3 changed pairs plus 17 added lines: 9 that took part in the pairing without
  // finding a partner and 8 beyond the cut.
  ASSERT_EQ(result.differences.size(), 20u);
  EXPECT_EQ(describe(result.differences[0]), "changed 1/1 \"Line 1 changed\" [one|n0] spans 1-4|1-3");
  EXPECT_EQ(describe(result.differences[2]), "changed 3/3 \"Line 3 changed\" [three|n2] spans 1-6|1-3");
  for (std::size_t i = 3; i < 20; ++i) {
    EXPECT_EQ(result.differences[i].right_line, i + 1);
    EXPECT_EQ(result.differences[i].left_insert_at, 3u);
  }
  EXPECT_EQ(result.summary.changed, 3u);
  EXPECT_EQ(result.summary.added, 17u);
}

TEST(LineComparison, ListsFiftyThousandDifferencesAndCountsAll) {
  // An empty left side makes every right line an addition, so the expected count is exactly the
  // number of generated lines.
  const std::string right = lines_text(70'000, [](std::size_t i) { return std::to_string(i); });
  const domain::TextComparisonResult result = compared("", right);
  // The default cap limits how many differences are stored, not how many are counted. Code that
  // needs the true number must read the summary, not the size of the list.
  ASSERT_EQ(result.differences.size(), 50'000u);
  EXPECT_EQ(result.differences.back().id, 49'999u);
  EXPECT_EQ(result.summary.added, 70'000u);
  EXPECT_EQ(domain::counted_total(result.summary), 70'000u);
  // This note is how a user learns that the list is cut. Its numbers carry thousands separators,
  // and the whole text is compared literally.
  EXPECT_EQ(result.notes, (std::vector<std::string>{"Showing the first 50,000 of 70,000 line differences"}));
}

TEST(LineComparison, OneByteOrderMarkIsACountedWarning) {
  // The literal is split after the mark because a hex escape takes in all hex digits that follow:
  // without the break, "\xBFa" would be read as one escape that swallows the "a".
  const domain::TextComparisonResult result = compared("\xEF\xBB\xBF" "a\nb\n", "a\nb\n");
  EXPECT_TRUE(result.differences.empty());
  // The warning has no list of its own. It sits in `notes`, and `summary.warnings` tells how many
  // entries there are warnings.
  EXPECT_EQ(result.notes, (std::vector<std::string>{"Only the left file starts with a byte-order mark; it is kept "
                                                    "when saving and is not compared as text"}));
  EXPECT_EQ(result.summary.warnings, 1u);
  // A warning stays out of the counted total, so these texts have a warning and still zero
  // differences.
  EXPECT_EQ(domain::counted_total(result.summary), 0u);
  // The compared text leaves the mark out, so line and column positions start at the first real
  // character.
  EXPECT_EQ(result.left_text, "a\nb\n");

  // With a mark on both sides there is nothing to warn about, and only the changed line remains.
  const domain::TextComparisonResult both = compared("\xEF\xBB\xBF" "a\n", "\xEF\xBB\xBF" "b\n");
  EXPECT_EQ(both.differences.size(), 1u);
  EXPECT_TRUE(both.notes.empty());
  EXPECT_EQ(both.summary.warnings, 0u);
  // The warning is read with `back()` because warnings stand at the end of the list, after any
  // notes.
  EXPECT_EQ(compared("x\n", "\xEF\xBB\xBF" "y\n").notes.back(),
            "Only the right file starts with a byte-order mark; it is kept when saving and is not compared as text");
  // A mark alone, three bytes, is a mark; two of its bytes are text.
  EXPECT_EQ(compared("\xEF\xBB\xBF", "").summary.warnings, 1u);
}

TEST(LineComparison, NotesComeBeforeTheWarning) {
  // Comments are to be ignored but no language is set, so there is no way to tell what a comment
  // is. That produces an ordinary note beside the byte-order-mark warning.
  const TextCompareOptions options = options_where([](TextCompareOptions& o) { o.ignore_comments = true; });
  const domain::TextComparisonResult result = compared("\xEF\xBB\xBF" "a\n", "b\n", options);
  // The count is asserted first because the checks below index both entries.
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_EQ(result.notes[0],
            "Comments are compared: the language of the text is not known, so neither is how its comments are written");
  EXPECT_EQ(result.summary.warnings, 1u);
  // The one counted difference is the changed line "a" to "b"; neither the note nor the warning
  // adds to it.
  EXPECT_EQ(domain::counted_total(result.summary), 1u);
  // The split relies on order alone: with one warning counted, the last entry is taken as the
  // warning. A note appended after the warnings would be sorted into the wrong list.
  const NotesAndWarnings split = notes_and_counted_warnings(result);
  EXPECT_EQ(split.notes, std::vector<std::string>{result.notes[0]});
  EXPECT_EQ(split.counted_warnings, std::vector<std::string>{result.notes[1]});
  // Without a difference, the comment note is not given.
  EXPECT_TRUE(compared("a\n", "a\n", options).notes.empty());
}

TEST(LineComparison, BytesThatAreNotUtf8CompareWithoutHarm) {
  // Cut sequences, stray continuation bytes and a lone CR inside lines that share a long start.
  const std::string shared(150, 'a');
  const std::string left = shared + "\xE2\x82 x\xFF\n\x80\xBF\r" + shared + "\xF0\x9F\x98";
  const std::string right = shared + "\xE2\x82 y\xFE\n\x80\xC0\r" + shared + "\xF0\x9F";
  // The two rounds cover different work on the same bytes: first with normalised line endings
  // only, then with the endings kept while case and punctuation are ignored, which has to classify
  // and fold the malformed characters as well.
  for (const bool endings : {true, false}) {
    const TextCompareOptions options = options_where([&](TextCompareOptions& o) {
      o.normalize_line_endings = endings;
      o.ignore_case = !endings;
      o.ignore_punctuation = !endings;
    });
    const domain::TextComparisonResult result = compared(left, right, options);
    // No exact records are expected, since the test is about coming through malformed input with a
    // consistent result: something is found, and list and summary agree.
    EXPECT_FALSE(result.differences.empty());
    EXPECT_EQ(domain::counted_total(result.summary), result.differences.size());
  }
  // The token analysis reads the same bytes by another route, so it gets its own run; again only
  // the presence of an analysis and of token differences is required.
  const LineComparisonOutcome analysed =
      compare_with_language_cancellable(left, right, options_where([](TextCompareOptions& o) { o.language = "c"; }));
  const auto* result = std::get_if<domain::TextComparisonResult>(&analysed);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->syntax);
  EXPECT_GT(result->syntax->total, 0u);
}

TEST(LineComparison, NotesAndCountedWarningsSplitTheList) {
  // The result is built by hand, without a comparison, so that the number of warnings can be set
  // to values no real run would give.
  domain::TextComparisonResult result;
  result.notes = {"one", "two", "three"};
  EXPECT_EQ(notes_and_counted_warnings(result).notes, result.notes);
  EXPECT_TRUE(notes_and_counted_warnings(result).counted_warnings.empty());
  // One warning among three entries takes the last: "one" and "two" stay notes and "three" becomes
  // the warning.
  result.summary.warnings = 1;
  EXPECT_EQ(notes_and_counted_warnings(result).notes, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(notes_and_counted_warnings(result).counted_warnings, std::vector<std::string>{"three"});
  // A count larger than the list, 7 against 3 entries, is held to the list's size: all entries
  // become warnings and no index runs past the start.
  result.summary.warnings = 7;
  EXPECT_TRUE(notes_and_counted_warnings(result).notes.empty());
  EXPECT_EQ(notes_and_counted_warnings(result).counted_warnings, result.notes);
}

TEST(LineComparison, ComparedTextsAreTheValues) {
  const domain::TextComparisonResult result =
      compared("Keep\r\n# gone\r\nx", "keep\n", options_where([](TextCompareOptions& o) {
                 // Ignoring case shows in the stored text itself: "Keep" comes back as "keep",
                 // because the result holds the text as compared and not as given.
                 o.ignore_case = true;
                 o.ignore_rules.push_back({"^#", TextIgnoreRuleKind::Lines, true, std::nullopt});
               }));
  EXPECT_EQ(result.left_text, "keep\n\nx");
  EXPECT_EQ(result.right_text, "keep\n");
  // With default options only the line endings change; letters and the missing final break are
  // kept as they are.
  EXPECT_EQ(compared("a\r\nb", "a\n").left_text, "a\nb");
}

TEST(LineComparison, CommentsLeftOutByTheOptionsLanguage) {
  // "#" starts a comment in Python but not in C, so an empty list of differences below can only
  // come from the Python rules.
  const TextCompareOptions python = options_where([](TextCompareOptions& o) {
    o.ignore_comments = true;
    o.language = "python";
  });
  // The options' language wins over the caller's.
  const domain::TextComparisonResult result = compared("x = 1  # a\n", "x = 1  # b\n", python, "c");
  EXPECT_TRUE(result.differences.empty());
  // The result names the language whose comments were left out, which shows that the choice was
  // made and not just that the texts happened to match.
  EXPECT_EQ(result.comment_language, "python");
  // Here the options name no language, so the caller's "c" decides how comments are written.
  const TextCompareOptions comments = options_where([](TextCompareOptions& o) { o.ignore_comments = true; });
  EXPECT_TRUE(compared("x = 1; // a\n", "x = 1; // b\n", comments, "c").differences.empty());
  // With neither language known the comments are compared as text, and the same two lines now
  // differ.
  EXPECT_EQ(compared("x = 1; // a\n", "x = 1; // b\n", comments).differences.size(), 1u);
}

TEST(LineComparison, RefusesRulesBeforeComparing) {
  // An unclosed group does not compile as a pattern. The error takes the place of the whole
  // result, even though "a" and "b" could have been compared without the rule.
  const auto result = compare_without_analysis("a", "b", with_rule("(", TextIgnoreRuleKind::Text));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), errors::AppError::Kind::InvalidIgnoreRule);
  const auto tolerance = compare_without_analysis("a", "b", with_tolerance("-1"));
  ASSERT_FALSE(tolerance);
  // The message quotes the value as it was typed, which works because the tolerance is passed as
  // text.
  EXPECT_EQ(tolerance.error().message(), "The number tolerance \"-1\" is not a number of 0 or more, such as 0.01");
}

// Byte-equal texts skip the alignment; their result must be what the whole comparison finds.
TEST(LineComparison, EqualTextsGiveWhatTheWholeComparisonGives) {
  // The texts are chosen to meet the options below: line endings, a lone CR, an empty line, a
  // byte-order mark, a comment, white space, a number and a letter the ignore rule matches. Each
  // is compared with itself under every option set.
  const std::vector<std::string> texts = {"",          "a\nb\n",        "a\r\nb\r\n",    "a\rb",  "a\n\nb",
                                          "\xEF\xBB\xBF" "a\n", "x = 1; // c\n", "  a \n\tb\n", "1.5\n"};
  const std::vector<TextCompareOptions> options = {
      {},
      line_endings_kept(),
      options_where([](TextCompareOptions& o) { o.ignore_comments = true; }),
      options_where([](TextCompareOptions& o) {
        o.ignore_whitespace = true;
        o.ignore_blank_lines = true;
      }),
      with_tolerance("0.1"),
      with_rule("a", TextIgnoreRuleKind::Text)};
  for (const TextCompareOptions& option : options) {
    // Compiled without a language, as `compare_without_analysis` does when it is given none.
    // Different rules here would make the two results differ for a reason unrelated to the
    // shortcut.
    const auto rules = text_rules::TextRules::compile(option, std::nullopt);
    ASSERT_TRUE(rules);
    for (const std::string& text : texts) {
      const auto fast = compare_without_analysis(text, text, option);
      ASSERT_TRUE(fast) << text;
      // `compare_lines` takes the long way through the alignment. Its arguments must mirror the
      // plain entry: no language for analysis, the final-newline record on, and a cancel check
      // that answers no.
      const LineComparisonOutcome whole = compare_lines(text, text, *rules, std::nullopt, true, [] { return false; });
      const auto* expected = std::get_if<domain::TextComparisonResult>(&whole);
      ASSERT_NE(expected, nullptr);
      // Differences, notes, summary and comment language must agree. `left_text` and `right_text`
      // are not checked, because the shortcut leaves them empty while the whole comparison fills
      // them.
      EXPECT_EQ(fast->differences, expected->differences) << text;
      EXPECT_EQ(fast->notes, expected->notes) << text;
      EXPECT_EQ(fast->summary, expected->summary) << text;
      EXPECT_EQ(fast->comment_language, expected->comment_language) << text;
    }
  }
}

// A left text with the sync points to try on it; the right text is the same ten lines in all
// cases. The message is the complete error text.
struct SyncCase {
  std::string name;
  std::string left;
  std::vector<domain::SyncPoint> points;
  std::string message;  // empty when accepted
};

class SyncPoints : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncPoints, AreCheckedAgainstTheTexts) {
  const SyncCase& c = GetParam();
  // Ten generated lines, so a right line number up to 10 is valid and the "past the right text"
  // case needs a larger one.
  const std::string right = lines_text(10, [](std::size_t i) { return std::to_string(i); });
  const auto result = compare_without_analysis(c.left, right, options_where([&](TextCompareOptions& o) {
                                                 o.sync_points = c.points;
                                               }));
  // For an accepted case only success matters. The early return keeps the error checks below from
  // reading the error of a result that has none.
  if (c.message.empty()) {
    EXPECT_TRUE(result);
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), errors::AppError::Kind::InvalidSyncPoint);
  // The same error also has to turn into a stable code, which callers can test without parsing the
  // message.
  EXPECT_EQ(errors::CommandError::from(result.error()).code, "invalid_sync_point");
  EXPECT_EQ(result.error().message(), c.message);
}

// Only the number of lines matters for the checks; the text differs from the generated right side
// so that an accepted case runs a real comparison.
const std::string ten_lines = lines_text(10, [](std::size_t i) { return "line " + std::to_string(i); });

INSTANTIATE_TEST_SUITE_P(
    LineComparison, SyncPoints,
    ::testing::Values(
        SyncCase{"too_many", ten_lines, std::vector<domain::SyncPoint>(1001, {1, 1}),
                 "A comparison takes at most 1000 aligned lines; 1001 were given"},
        SyncCase{"line_zero", ten_lines, {{0, 5}}, "Left line 0 and right line 5 cannot be aligned: lines are numbered from 1"},
        SyncCase{"past_the_left_text", "a\nb", {{3, 1}},
                 "Left line 3 and right line 1 cannot be aligned: the left text has 2 lines"},
        SyncCase{"past_one_line", "a", {{2, 1}}, "Left line 2 and right line 1 cannot be aligned: the left text has 1 line"},
        SyncCase{"the_line_after_a_final_break", "a\nb\n", {{3, 1}}, ""},
        SyncCase{"past_the_right_text", ten_lines, {{1, 12}},
                 "Left line 1 and right line 12 cannot be aligned: the right text has 10 lines"},
        SyncCase{"left_line_twice", ten_lines, {{2, 5}, {2, 7}},
                 "Left line 2 is aligned with both right line 5 and right line 7; a line can be aligned only once"},
        SyncCase{"crossing", ten_lines, {{2, 7}, {4, 5}},
                 "Left line 4 and right line 5 cannot be aligned: they would cross the alignment of left line 2 with "
                 "right line 7. Aligned lines keep the same order on both sides"},
        SyncCase{"in_order", ten_lines, {{2, 3}, {9, 10}}, ""}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

TEST(LineComparison, CanceledAtEveryPoll) {
  // The texts hold an equal line, a changed one and an added one in a known language, so the polls
  // of the token analysis are counted along with those of the line comparison.
  const std::string left = "int a = 1;\nint b = 2;\nx\n";
  const std::string right = "int a = 1;\nint b = 3;\ny\nz\n";
  domain::TextCompareOptions options;
  options.language = "c";
  const auto rules = text_rules::TextRules::compile(options, options.language);
  ASSERT_TRUE(rules);
  // Stops from the n-th poll on, for every poll the comparison makes.
  std::size_t polls = 0;
  // The comma expression counts the poll and still answers "go on", so this first run finishes and
  // yields the total number of polls.
  const LineComparisonOutcome counted =
      compare_lines(left, right, *rules, options.language, true, [&] { return ++polls, false; });
  ASSERT_TRUE(std::holds_alternative<domain::TextComparisonResult>(counted));
  // Guards the loop below: if the comparison hardly polled at all, the loop would pass while
  // proving next to nothing.
  ASSERT_GT(polls, 5u);
  // Relies on the comparison polling equally often each time for the same input. Stopping even at
  // the last poll must give `Canceled`, so an answer may not be ignored because the work is nearly
  // done.
  for (std::size_t stop_at = 1; stop_at <= polls; ++stop_at) {
    std::size_t calls = 0;
    // The check keeps answering stop from that poll on, as a real cancel flag would, rather than
    // only once.
    const LineComparisonOutcome outcome =
        compare_lines(left, right, *rules, options.language, true, [&] { return ++calls >= stop_at; });
    EXPECT_TRUE(std::holds_alternative<Canceled>(outcome)) << stop_at;
  }
  EXPECT_TRUE(std::holds_alternative<Canceled>(
      compare_extracted_cancellable("a", "b", domain::TextCompareOptions{}, [] { return true; })));
}

TEST(LineComparison, ExtractedTextsHaveNoFinalNewlineRecord) {
  // The same pair of texts yields a "No newline at end of the left file" record through the plain
  // entry, as the table above shows. Extracted text has no such record.
  const LineComparisonOutcome outcome =
      compare_extracted_cancellable("a\nb", "a\nb\n", domain::TextCompareOptions{}, never_cancel());
  const auto* result = std::get_if<domain::TextComparisonResult>(&outcome);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->differences.empty());
  EXPECT_EQ(domain::counted_total(result->summary), 0u);
  // In this entry a rule that does not compile arrives as the `AppError` alternative of the
  // outcome, not through `std::expected`, so callers have to test three alternatives.
  const LineComparisonOutcome refused =
      compare_extracted_cancellable("a", "b", with_rule("(", TextIgnoreRuleKind::Text), never_cancel());
  EXPECT_TRUE(std::holds_alternative<errors::AppError>(refused));
}

TEST(LineComparison, PreviewsShowAWindowAfterALongSharedStart) {
  // Builds a single changed line on each side and returns both previews. It uses EXPECT because a
  // fatal assertion returns without a value, which a lambda returning a pair cannot do.
  const auto changed_previews_of = [](const std::string& left, const std::string& right) {
    const domain::TextComparisonResult result = compared(left + "\n", right + "\n");
    EXPECT_EQ(result.differences.size(), 1u);
    // A failed EXPECT does not stop the lambda, so this guard is what keeps the access to the
    // first difference from reading an empty list.
    if (result.differences.empty()) return std::pair<std::string, std::string>();
    return std::pair(*result.differences[0].left_preview, *result.differences[0].right_preview);
  };
  // 140 shared characters are the most that are still shown from the start of the line; one more
  // brings in the window.
  const std::string shared140(140, 'a');
  EXPECT_EQ(changed_previews_of(shared140 + "X", shared140 + "Y"), std::pair(shared140 + "X", shared140 + "Y"));
  const std::string shared141(141, 'a');
  // Of the 141 shared characters the window keeps the last 120, so 21 are dropped and the ellipsis
  // stands in their place.
  EXPECT_EQ(changed_previews_of(shared141 + "X", shared141 + "Y").first, "\u2026" + std::string(120, 'a') + "X");
  // The window starts after the last white space among the shared characters 79 to 139.
  const std::string spaced = std::string(100, 'a') + " " + std::string(99, 'b');
  const auto [left, right] = changed_previews_of(spaced + "X" + std::string(300, 'c'), spaced + "Y");
  // 200 characters are shared and the space is number 100, counted from 0, so the window opens at
  // 101 instead of 80. It holds 99 times "b", the "X" and 60 times "c", 160 characters in all
  // without the ellipsis; the other 240 "c" are cut without a mark.
  EXPECT_EQ(left, "\u2026" + std::string(99, 'b') + "X" + std::string(60, 'c'));
  EXPECT_EQ(right, "\u2026" + std::string(99, 'b') + "Y");
  // Characters, not bytes.
  std::string accented;
  // This letter takes two bytes, so 150 of them are 300 bytes. Counting bytes would keep a
  // different number of letters or cut one in half.
  for (int i = 0; i < 150; ++i) accented += "\u00E9";
  EXPECT_EQ(changed_previews_of(accented + "1", accented + "2").first,
            "\u2026" + [&] {
              std::string s;
              for (int i = 0; i < 120; ++i) s += "\u00E9";
              return s;
            }() + "1");
  // Removed and added lines show their first 160 characters.
  const domain::TextComparisonResult added = compared("", std::string(200, 'z') + "\n");
  // The line has no counterpart to share a start with, so no window applies: the first 160 of its
  // 200 characters are shown, with no ellipsis.
  EXPECT_EQ(added.differences[0].right_preview, std::string(160, 'z'));
}

// A C and a Python change analysed token by token.
struct SyntaxCase {
  std::string name;
  std::string language;
  std::string left;
  std::string right;
  // A token is given as start line, start column, end line, end column and whether it is on the
  // left side. The end column is exclusive: in "int main() { return 0; }" the "0" is column 21,
  // giving {1, 21, 1, 22, true}.
  std::vector<domain::SyntaxTokenDifference> differences;
  // Counts tokens, not pairs: a token replaced by another is one on the left and one on the right,
  // so it adds 2.
  std::uint64_t total;
  // True when the texts differ but their tokens do not; texts that are equal from the start give
  // false.
  bool layout_only;
};

class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, ListsTheTokensOnlyOneSideHas) {
  const SyntaxCase& c = GetParam();
  const TextCompareOptions options = options_where([&](TextCompareOptions& o) { o.language = c.language; });
  const LineComparisonOutcome outcome = compare_with_language_cancellable(c.left, c.right, options);
  const auto* result = std::get_if<domain::TextComparisonResult>(&outcome);
  ASSERT_NE(result, nullptr);
  // The analysis is optional and must be present before its fields are read, hence the fatal
  // assertion.
  ASSERT_TRUE(result->syntax);
  EXPECT_EQ(result->syntax->language, c.language);
  EXPECT_EQ(result->syntax->differences, c.differences);
  EXPECT_EQ(result->syntax->total, c.total);
  EXPECT_EQ(result->syntax->layout_only, c.layout_only);
  // These texts are far below the listing cap, so list and total have to match in full.
  EXPECT_FALSE(result->syntax->truncated);
}

INSTANTIATE_TEST_SUITE_P(
    LineComparison, Syntax,
    ::testing::Values(
        SyntaxCase{"c_return_value", "c", "int main() { return 0; }\n", "int main() { return 1; }\n",
                   {{1, 21, 1, 22, true}, {1, 21, 1, 22, false}}, 2, false},
        SyntaxCase{"c_added_statement", "c", "int f() {\n  g();\n}\n", "int f() {\n  g();\n  h();\n}\n",
                   {{3, 3, 3, 4, false}, {3, 4, 3, 5, false}, {3, 5, 3, 6, false}, {3, 6, 3, 7, false}}, 4, false},
        SyntaxCase{"c_layout_only", "c", "int a;\n", "int  a;\n", {}, 0, true},
        SyntaxCase{"python_return_value", "python", "def f():\n    return 1\n", "def f():\n    return 2\n",
                   {{2, 12, 2, 13, true}, {2, 12, 2, 13, false}}, 2, false},
        SyntaxCase{"equal_texts", "python", "x = 1\n", "x = 1\n", {}, 0, false},
        SyntaxCase{"equal_but_for_a_mark", "python", "\xEF\xBB\xBF" "x = 1\n", "x = 1\n", {}, 0, false}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return info.param.name; });

TEST(LineComparison, NoSyntaxAnalysisForPlainOrUnknownLanguages) {
  // Plain text and a name nobody knows are handled alike: the analysis is left out without an
  // error, and the line comparison still gives its one difference.
  for (const char* language : {"plaintext", "no-such-language"}) {
    const TextCompareOptions options = options_where([&](TextCompareOptions& o) { o.language = language; });
    const LineComparisonOutcome outcome = compare_with_language_cancellable("a\n", "b\n", options);
    const auto* result = std::get_if<domain::TextComparisonResult>(&outcome);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->syntax) << language;
    EXPECT_EQ(result->differences.size(), 1u);
  }
  // No language, no analysis; two empty texts of a language get one without differences.
  EXPECT_FALSE(compared("a\n", "b\n").syntax);
  // An analysis with nothing in it is different from no analysis: for a known language the value
  // is present even when both texts are empty.
  const LineComparisonOutcome empty =
      compare_with_language_cancellable("", "", options_where([](TextCompareOptions& o) { o.language = "c"; }));
  ASSERT_TRUE(std::holds_alternative<domain::TextComparisonResult>(empty));
  EXPECT_EQ(std::get<domain::TextComparisonResult>(empty).syntax, (domain::SyntaxAnalysis{"c", {}, 0, false, false}));
}

TEST(LineComparison, SyntaxAnalysisKeepsTokensOnComparedText) {
  // The first line is equal once the numbers are ignored; on the second, the number lies in
  // ignored text. Only the renamed variable remains.
  const TextCompareOptions options = options_where([](TextCompareOptions& o) {
    o.language = "c";
    // The rule removes the digits from the compared text, while the token analysis reads the
    // source. The tokens inside ignored text therefore have to be left out separately.
    o.ignore_rules.push_back({R"(\d+)", TextIgnoreRuleKind::Text, true, std::nullopt});
  });
  const LineComparisonOutcome outcome = compare_with_language_cancellable("a = 1;\nb = 2;\n", "a = 9;\nc = 3;\n", options);
  const auto* result = std::get_if<domain::TextComparisonResult>(&outcome);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->syntax);
  EXPECT_EQ(result->syntax->differences,
            (std::vector<domain::SyntaxTokenDifference>{{2, 1, 2, 2, true}, {2, 1, 2, 2, false}}));
  // The ignored numbers are missing from the total as well, not just from the list: what is left
  // is "b" on the left and "c" on the right.
  EXPECT_EQ(result->syntax->total, 2u);
}

TEST(LineComparison, LimitsReachedWithSmallTexts) {
  LineLimits limits;
  // The listing cap is lowered to 2 so that three lines are enough to reach it; the count stays at
  // 3 and the note names both numbers.
  limits.listed_differences = 2;
  const domain::TextComparisonResult listed = compared_within("", "a\nb\nc\n", limits);
  EXPECT_EQ(listed.differences.size(), 2u);
  EXPECT_EQ(listed.summary.added, 3u);
  EXPECT_EQ(listed.notes, (std::vector<std::string>{"Showing the first 2 of 3 line differences"}));

  // Chunks of two lines, the list full in the middle of the second.
  limits.listed_differences = 3;
  // With chunks of two the five lines arrive as a b, c d and e. The list is full after "c", so "d"
  // is dropped from the middle of a chunk, and "d" and "e" are only counted.
  limits.hunk_chunk = 2;
  const domain::TextComparisonResult chunked = compared_within("", "a\nb\nc\nd\ne\n", limits);
  EXPECT_EQ(described(chunked.differences), (Records{"added -/1 at 0/- \"Line 1 added\" [|a]",
                                                     "added -/2 at 0/- \"Line 2 added\" [|b]",
                                                     "added -/3 at 0/- \"Line 3 added\" [|c]"}));
  EXPECT_EQ(chunked.summary.added, 5u);

  LineLimits spans;
  // "a b c" against "x b y" needs two spans on each side, one more than allowed, so the record
  // carries none at all rather than a misleading half. "a b c" against "a b y" needs a single span
  // and keeps it.
  spans.inline_spans = 1;
  EXPECT_EQ(describe(compared_within("a b c\n", "x b y\n", spans).differences.at(0)),
            "changed 1/1 \"Line 1 changed\" [a b c|x b y]");
  EXPECT_EQ(describe(compared_within("a b c\n", "a b y\n", spans).differences.at(0)),
            "changed 1/1 \"Line 1 changed\" [a b c|a b y] spans 5-6|5-6");

  // Without steps the inline alignment marks the whole middle between the shared ends.
  LineLimits steps;
  // The shared ends are "a " and " e", found without any alignment steps, so columns 3-8 cover "b
  // c d" as one block. With the default limit the shared "c" in the middle is found too, and the
  // block becomes 3-4 and 7-8.
  steps.inline_steps = 0;
  EXPECT_EQ(describe(compared_within("a b c d e\n", "a x c y e\n", steps).differences.at(0)),
            "changed 1/1 \"Line 1 changed\" [a b c d e|a x c y e] spans 3-8|3-8");
  EXPECT_EQ(describe(compared("a b c d e\n", "a x c y e\n").differences.at(0)),
            "changed 1/1 \"Line 1 changed\" [a b c d e|a x c y e] spans 3-4,7-8|3-4,7-8");
}

TEST(LineComparison, ChangedPairsWithoutDetailsKeepTheirPlacesAndCounts) {
  struct Case {
    std::string left;
    std::string right;
  };
  // The pairs mix changed, added and removed lines, a change of line ending only, a change of
  // Unicode form only, an empty side and two last lines without a break, so that each kind of
  // record is met without details as well.
  const std::vector<Case> cases{
      {"a b c\nsame\nd\n", "a x c\nsame\nd e\n"},
      {"one\ntwo\nthree\n", "zero\none\n2\nthree\nfour\n"},
      {"x\r\ny\n", "x\ny\n"},
      {"caf\u00e9\n", "cafe\u0301\n"},
      {"", "a\n"},
      {"a\nb", "a\nc"},
  };
  LineLimits bare;
  // Leaves out previews and inline spans of changed pairs. Line numbers, insertion places and
  // counts must not depend on this switch.
  bare.changed_details = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + "|" + c.right);
    // Line endings are kept in both runs; otherwise "x\r\ny\n" and "x\ny\n" would be equal and
    // that pair would test nothing.
    const domain::TextComparisonResult full = compared_within(c.left, c.right, LineLimits{}, line_endings_kept());
    const domain::TextComparisonResult plain = compared_within(c.left, c.right, bare, line_endings_kept());
    EXPECT_EQ(plain.summary.added, full.summary.added);
    EXPECT_EQ(plain.summary.removed, full.summary.removed);
    EXPECT_EQ(plain.summary.changed, full.summary.changed);
    // Fatal, because the loop below indexes both lists with the same number.
    ASSERT_EQ(plain.differences.size(), full.differences.size());
    for (std::size_t i = 0; i < full.differences.size(); ++i) {
      const domain::LineDifference& a = full.differences[i];
      const domain::LineDifference& b = plain.differences[i];
      EXPECT_EQ(b.change_type, a.change_type);
      EXPECT_EQ(b.left_line, a.left_line);
      EXPECT_EQ(b.right_line, a.right_line);
      EXPECT_EQ(b.left_insert_at, a.left_insert_at);
      EXPECT_EQ(b.right_insert_at, a.right_insert_at);
      // Only changed pairs lose their details. The final-newline record is also of the changed
      // kind but keeps its text, so it is told apart by `end_of_file` and compared in full with
      // the added and removed lines.
      if (a.change_type == domain::LineChangeType::Changed && !a.end_of_file) {
        EXPECT_FALSE(b.inline_changes);
        EXPECT_FALSE(b.left_preview);
      } else {
        EXPECT_EQ(describe(b), describe(a));
      }
    }
  }
}

TEST(LineComparison, SyntaxLimitsReachedWithSmallTexts) {
  const std::string left = "int a = 1;\n";
  const std::string right = "int a = 2;\n";
  // Compares the same two lines under the given limits and returns only the analysis, which is
  // empty when a limit rules it out.
  const auto analysis = [&](const LineLimits& limits) {
    return compared_within(left, right, limits, {}, "c").syntax;
  };
  EXPECT_TRUE(analysis(LineLimits{}));
  LineLimits bytes;
  // Both texts are 11 bytes long, so a limit of 10 is just too small, and the analysis is left out
  // as a whole rather than run on part of the text.
  bytes.syntax_bytes = left.size() - 1;
  EXPECT_FALSE(analysis(bytes));
  LineLimits tokens;
  // "int a = 1;" has five tokens, one more than allowed, and again no partial analysis is given.
  tokens.syntax_tokens = 4;
  EXPECT_FALSE(analysis(tokens));
  LineLimits listed;
  // This cap works differently from the two above: the analysis is still made, one of its two
  // token differences is listed, the total stays 2 and `truncated` tells that the list is cut.
  listed.listed_token_differences = 1;
  const auto truncated = analysis(listed);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->differences.size(), 1u);
  EXPECT_EQ(truncated->total, 2u);
  EXPECT_TRUE(truncated->truncated);
  // The line comparison is the same either way.
  EXPECT_EQ(compared_within(left, right, bytes, {}, "c").differences.size(), 1u);
}

}  // namespace
}  // namespace quorvel::comparison::text
