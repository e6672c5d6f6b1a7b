/*
 * Pins down how two texts become drawn rows, in two layers. The table of cases reduces rows to
 * short strings, so that pairing and line numbers are compared apart from any markup, while the
 * HTML tests read the markup of single sides. Further tests cover the limits on word highlighting,
 * the splitting of a line into tokens, and the escapers the report's HTML relies on. The cases
 * share no state; each builds its own texts and options.
 */
#include "face/report_render/drawn_rows.hpp"

#include <gtest/gtest.h>

#include "face/report_render/html_escaping.hpp"

namespace quorvel::report {
namespace {

using Kind = RowKind;

// Each row as "KIND left|right" with line numbers (- for a missing side).
std::vector<std::string> row_shapes(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& row : rows) {
    // Indexed by the numeric value of RowKind, so the order here must follow the enum's order; a
    // kind inserted in the middle would shift the signs after it.
    const char* kinds[] = {"=", "i", "~", "-", "+"};
    std::string shape = kinds[static_cast<int>(row.kind)];
    shape += " " + (row.left ? std::to_string(row.left->number) : std::string("-"));
    shape += "|" + (row.right ? std::to_string(row.right->number) : std::string("-"));
    out.push_back(shape);
  }
  return out;
}

// Starts from the default options and lets the callback change what a case needs. The parameter is
// a plain function pointer, so a lambda passed here cannot capture anything.
domain::TextCompareOptions drawn_options(void (*set)(domain::TextCompareOptions&)) {
  domain::TextCompareOptions options;
  set(options);
  return options;
}

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores, as GoogleTest requires.
struct RowsCase {
  const char* name;
  std::string left;
  std::string right;
  domain::TextCompareOptions options;
  std::vector<std::string> shapes;
};

class DrawnRowShapes : public testing::TestWithParam<RowsCase> {};

// Passes false as the last argument, where the HTML tests pass true, because kinds and line
// numbers are all that is compared here.
TEST_P(DrawnRowShapes, PairLinesAsTheComparisonDoes) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(row_shapes(diff_rows_drawn(c.left, c.right, c.options, std::nullopt, false)), c.shapes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnRowShapes,
    testing::Values(
        RowsCase{"replace_three_by_one", "a\nb\nc\nd\ne\n", "a\nX\ne\n", {}, {"= 1|1", "~ 2|2", "- 3|-", "- 4|-", "= 5|3"}},
        RowsCase{"unordered_left_order", "a\nb\nc\n", "c\na\n",
                 drawn_options([](domain::TextCompareOptions& o) { o.ignore_line_order = true; }),
                 {"= 1|2", "- 2|-", "= 3|1"}},
        RowsCase{"blank_lines_ignored", "a\n\nb\n", "a\nb\n\n",
                 drawn_options([](domain::TextCompareOptions& o) { o.ignore_blank_lines = true; }),
                 {"= 1|1", "i 2|-", "= 3|2", "i -|3"}},
        RowsCase{"missing_final_newline_counts", "a\nb", "a\nb\n", {}, {"= 1|1", "~ 2|2"}},
        RowsCase{"missing_final_newline_blurred", "a\nb", "a\nb\n",
                 drawn_options([](domain::TextCompareOptions& o) { o.ignore_whitespace = true; }), {"= 1|1", "= 2|2"}},
        RowsCase{"both_without_final_newline", "a\nb", "a\nb", {}, {"= 1|1", "= 2|2"}},
        RowsCase{"crlf_against_lf_counted", "a\r\n", "a\n",
                 drawn_options([](domain::TextCompareOptions& o) { o.normalize_line_endings = false; }), {"~ 1|1"}},
        RowsCase{"crlf_against_lf_normalized", "a\r\n", "a\n", {}, {"= 1|1"}},
        RowsCase{"byte_order_mark_not_a_line", "\xEF\xBB\xBFx\ny\n", "x\nz\n", {}, {"= 1|1", "~ 2|2"}},
        RowsCase{"bad_rule_drawn_plain", "a1\nb\n", "a2\nb\n",
                 drawn_options([](domain::TextCompareOptions& o) {
                   // The lone parenthesis is the bad rule. The expected rows are those of a
                   // comparison without it: a1 against a2 stays changed and b stays equal.
                   o.ignore_rules.push_back({"(", domain::TextIgnoreRuleKind::Text, true, std::nullopt});
                 }),
                 {"~ 1|1", "= 2|2"}},
        RowsCase{"tolerance_anchors_a_replaced_block", "x 1\nkeep 10\ny\n", "z\nkeep 10.5\nw\n",
                 drawn_options([](domain::TextCompareOptions& o) {
                   o.number_tolerance = "1";
                   o.sync_points.push_back({3, 3});
                 }),
                 {"~ 1|1", "= 2|2", "~ 3|3"}}),
    [](const testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

TEST(DrawnRowsHtml, WordHighlightsAndMarks) {
  const auto rows = diff_rows_drawn("abc def\n", "abc xyz\n", {}, std::nullopt, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].left->html, "abc <del>def</del>");
  EXPECT_EQ(rows[0].right->html, "abc <ins>xyz</ins>");
  // The first pair shares the word abc, so the differing word alone is marked. These two lines
  // share no word, and the sides carry no marks at all.
  const auto unlike = diff_rows_drawn("abc\n", "xyz\n", {}, std::nullopt, true);
  EXPECT_EQ(unlike[0].left->html, "abc");
  EXPECT_EQ(unlike[0].right->html, "xyz");
}

TEST(DrawnRowsHtml, EndingMarks) {
  const auto last = diff_rows_drawn("a\nb", "a\nb\n", {}, std::nullopt, true);
  EXPECT_EQ(last[1].left->html, "b<span class=\"eol\">No newline at end of file</span>");
  EXPECT_EQ(last[1].right->html, "b");
  // With normalizing off, the ending is the sole difference between the lines, so both sides must
  // name theirs.
  domain::TextCompareOptions strict;
  strict.normalize_line_endings = false;
  const auto endings = diff_rows_drawn("a\r\n", "a\n", strict, std::nullopt, true);
  EXPECT_EQ(endings[0].left->html, "a<span class=\"eol\">CRLF</span>");
  EXPECT_EQ(endings[0].right->html, "a<span class=\"eol\">LF</span>");
}

TEST(DrawnRowsHtml, ControlMarksAndByteOrderMarks) {
  // The leading byte order mark is dropped while the one inside the line is shown. The hex escapes
  // end where they should because x and y are not hex digits; a letter from a to f there would be
  // read into the escape.
  const auto rows = diff_rows_drawn("\xEF\xBB\xBFx\xEF\xBB\xBFy\x07\n", "z\n", {}, std::nullopt, true);
  EXPECT_EQ(rows[0].left->number, 1u);
  EXPECT_EQ(rows[0].left->html, "x<span class=\"ctl\">[BOM]</span>y<span class=\"ctl\">[U+0007]</span>");
}

TEST(DrawnRowsHtml, TokensBeyondTheLimitAreNotHighlighted) {
  // Alternates one-letter words with spaces, then adds the last character as a token of its own.
  // For 10,000 tokens the loop ends on "w", so the last must be punctuation: a letter would join
  // that word and leave 9,999. For 10,001 it ends on a space, so a letter will do.
  const auto line_of = [](std::size_t tokens, char last) {
    std::string line;
    for (std::size_t i = 0; i + 1 < tokens; ++i) line += i % 2 == 0 ? "w" : " ";
    line += last;
    return line + "\n";
  };
  // 10,001 tokens each: no marks; 10,000 each: the changed last token is marked.
  const auto over = diff_rows_drawn(line_of(10'001, 'a'), line_of(10'001, 'b'), {}, std::nullopt, true);
  EXPECT_EQ(over[0].left->html.find("<del>"), std::string::npos);
  const auto at = diff_rows_drawn(line_of(10'000, '!'), line_of(10'000, '?'), {}, std::nullopt, true);
  EXPECT_NE(at[0].left->html.find("<del>!</del>"), std::string::npos);
}

TEST(DrawnRowsHtml, ASpentBudgetDrawsPairsPlainly) {
  // The same pair gets its last word marked in WordHighlightsAndMarks, so the plain text here
  // comes from the empty budget.
  TokenBudget spent(0);
  const RowDrawing rows("abc def\n", "abc xyz\n", {}, std::nullopt, true, spent);
  EXPECT_EQ(rows.drawn(0).left->html, "abc def");
}

TEST(Tokens, WordsSpacesAndSingleCharacters) {
  // Letters, digits and underscores join into one word, beyond ASCII too; a run of spaces is one
  // token, but two plus signs are two.
  const std::vector<std::string_view> expected = {"é_1", "  ", "+", "+", "x", "\t", "日本"};
  EXPECT_EQ(tokens("é_1  ++x\t日本"), expected);
}

TEST(HtmlEscaping, ThreeEscapers) {
  // The tab and line feed stay, 0x07 becomes the picture U+2407, and the final U+FEFF passes
  // unchanged.
  EXPECT_EQ(escape("<a href=\"x\">'&'</a>\t\n\x07\x7f\u0085\u200e\u2028\ufeff"),
            "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;\t\n\u2407\u2421[U+0085][U+200E][U+2028]\ufeff");
  // For a single line a carriage return is marked, while U+2028 passes, the reverse of what escape
  // does with the two.
  EXPECT_EQ(escape_text("a\tb\r\u2028\u202e'"), "a\tb<span class=\"ctl\">[U+000D]</span>\u2028<span "
                                                "class=\"ctl\">[U+202E]</span>&#39;");
  EXPECT_EQ(export_::escape_html("<b>\t'\x1b\u0085"), "&lt;b&gt;\t'\u241b\uFFFD");
  EXPECT_EQ(escape("\xff"), "\uFFFD");
}

}  // namespace
}  // namespace quorvel::report
