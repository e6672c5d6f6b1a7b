/*
 * Pins the exact text that render_terminal_diff returns, from the header down to the spaces in the
 * gutter. Most tests take plain options, change one or two of them, and compare everything after
 * the header with a literal. They cover context and hunk ranges, line endings, the comparison
 * rules, replaced control characters and the colour sequences. Colour is off unless a test turns
 * it on, so the literals stay readable.
 */
#include "face/cli/terminal/text_diff.hpp"

#include <gtest/gtest.h>

#include "core/text_rules/text_rules.hpp"

namespace quorvel::cli::terminal {
namespace {

// Tied to plain_options: its file names and language produce exactly this header, and its length
// is what `hunks` cuts off.
constexpr std::string_view PLAIN_HEADER = "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\n";

TerminalDiffOptions plain_options(std::uint32_t context = 3) {
  TerminalDiffOptions options;
  options.left_name = "a.txt";
  options.right_name = "b.txt";
  options.language = "text";
  options.context = context;
  return options;
}

// The diff without its three header lines.
std::string hunks(std::string_view left, std::string_view right, const TerminalDiffOptions& options) {
  // The header is checked on each call, so the cut below falls right behind it and a changed
  // header shows up as such rather than as a shifted hunk.
  const std::string out = render_terminal_diff(left, right, options);
  EXPECT_TRUE(out.starts_with(PLAIN_HEADER)) << out;
  return out.substr(PLAIN_HEADER.size());
}

// The line numbered `changed` is replaced as a whole: (1, 3, 2, "two") gives 1, two, 3. The
// default 0 changes nothing when counting starts at 1.
std::string numbered_lines(int from, int to, int changed = 0, std::string_view changed_text = "") {
  std::string text;
  for (int i = from; i <= to; ++i) text += (i == changed ? std::string(changed_text) : std::to_string(i)) + "\n";
  return text;
}

TEST(TerminalTextDiff, EqualTextsShowTheHeaderOnly) {
  // The third pair differs only in a leading UTF-8 byte order mark, which must not count as a
  // change.
  for (const auto& [left, right] :
       {std::pair{"", ""}, std::pair{"a\nb\n", "a\nb\n"}, std::pair{"\xEF\xBB\xBFx\n", "x\n"}}) {
    EXPECT_EQ(render_terminal_diff(left, right, plain_options()), PLAIN_HEADER) << left;
  }
}

TEST(TerminalTextDiff, ChangedLineInTheMiddle) {
  EXPECT_EQ(hunks(numbered_lines(1, 10), numbered_lines(1, 10, 5, "five"), plain_options()),
            "@@ -2,7 +2,7 @@\n"
            "    2     2   2\n"
            "    3     3   3\n"
            "    4     4   4\n"
            "    5       - 5\n"
            "          5 + five\n"
            "    6     6   6\n"
            "    7     7   7\n"
            "    8     8   8\n");
  // Context stops at the ends of the text, so a single changed line stands alone.
  EXPECT_EQ(hunks("old\n", "new\n", plain_options()), "@@ -1,1 +1,1 @@\n    1       - old\n          1 + new\n");
}

TEST(TerminalTextDiff, AddedAndRemovedBlocks) {
  // Two lines inserted before the first, with and without context.
  EXPECT_EQ(hunks("a\nb\n", "x\ny\na\nb\n", plain_options(0)), "@@ -0,0 +1,2 @@\n          1 + x\n          2 + y\n");
  // The context row "a" gives the left side a real line, so its range is "1,1" instead of the
  // empty "0,0" above.
  EXPECT_EQ(hunks("a\nb\n", "x\ny\na\nb\n", plain_options(1)),
            "@@ -1,1 +1,3 @@\n          1 + x\n          2 + y\n    1     3   a\n");
  // Lines appended after the last of three, and a block removed.
  EXPECT_EQ(hunks("a\nb\nc\n", "a\nb\nc\nd\n", plain_options(0)), "@@ -3,0 +4,1 @@\n          4 + d\n");
  // The left side counts one context line, three removed lines and one more context line, five in
  // all; the right side has the two context lines.
  EXPECT_EQ(hunks("a\nb\nc\nd\ne\n", "a\ne\n", plain_options(1)),
            "@@ -1,5 +1,2 @@\n"
            "    1     1   a\n"
            "    2       - b\n"
            "    3       - c\n"
            "    4       - d\n"
            "    5     2   e\n");
  // A removal with no context names the line after which nothing stands on the right.
  EXPECT_EQ(hunks("a\nb\nc\n", "a\nc\n", plain_options(0)), "@@ -2,1 +1,0 @@\n    2       - b\n");
}

TEST(TerminalTextDiff, NearbyChangesShareAHunk) {
  // Changes at lines 2 and 9 with context 3: six unchanged lines between them share one hunk.
  const std::string left = numbered_lines(1, 12);
  std::string right = numbered_lines(1, 12);
  right.replace(right.find("2\n"), 2, "two\n");
  right.replace(right.find("\n9\n") + 1, 2, "nine\n");
  const std::string one = hunks(left, right, plain_options(3));
  EXPECT_TRUE(one.starts_with("@@ -1,12 +1,12 @@\n")) << one;
  EXPECT_EQ(one.find("\n@@"), std::string::npos) << one;
  // One more unchanged line between them splits them.
  const std::string left13 = numbered_lines(1, 13);
  std::string right13 = numbered_lines(1, 13, 10, "ten");
  right13.replace(right13.find("2\n"), 2, "two\n");
  EXPECT_EQ(hunks(left13, right13, plain_options(3)),
            "@@ -1,5 +1,5 @@\n"
            "    1     1   1\n"
            "    2       - 2\n"
            "          2 + two\n"
            "    3     3   3\n"
            "    4     4   4\n"
            "    5     5   5\n"
            "@@ -7,7 +7,7 @@\n"
            "    7     7   7\n"
            "    8     8   8\n"
            "    9     9   9\n"
            "   10       - 10\n"
            "         10 + ten\n"
            "   11    11   11\n"
            "   12    12   12\n"
            "   13    13   13\n");
  // Without context, one unchanged line between changes separates them.
  EXPECT_EQ(hunks("a\nb\nc\n", "A\nb\nC\n", plain_options(0)),
            "@@ -1,1 +1,1 @@\n    1       - a\n          1 + A\n@@ -3,1 +3,1 @@\n    3       - c\n          3 + C\n");
}

TEST(TerminalTextDiff, MissingFinalNewline) {
  TerminalDiffOptions compared = plain_options();
  // With endings compared, the two lines hold the same value "x" and differ in their ending alone,
  // so each row names its own.
  compared.line_endings_normalized = false;
  EXPECT_EQ(hunks("x\n", "x", compared),
            "@@ -1,1 +1,1 @@\n    1       - x (LF)\n          1 + x (no newline)\n\\ No newline at end of file\n");
  // Even with endings normalized, a last line without one differs from a last line with one. The
  // rows then carry no note, and only the marker tells them apart.
  EXPECT_EQ(hunks("x\n", "x", plain_options()),
            "@@ -1,1 +1,1 @@\n    1       - x\n          1 + x\n\\ No newline at end of file\n");
  // An unchanged last line without an ending is marked too; it shows the left side's line.
  EXPECT_EQ(hunks("a\nz", "b\nz", plain_options()),
            "@@ -1,2 +1,2 @@\n    1       - a\n          1 + b\n    2     2   z\n\\ No newline at end of file\n");

  domain::TextCompareOptions whitespace;
  // Ignoring whitespace switches off the strict treatment of the last line in strict_final_line,
  // so the same two texts come out equal.
  whitespace.ignore_whitespace = true;
  auto rules = comparison::text_rules::TextRules::compile(whitespace, std::nullopt);
  ASSERT_TRUE(rules);
  TerminalDiffOptions with_rules = plain_options();
  // The options only point at the rules, so `rules` must live until the diff has been rendered.
  with_rules.rules = &*rules;
  EXPECT_EQ(hunks("x\n", "x", with_rules), "");
}

TEST(TerminalTextDiff, LineEndingsComparedOrNot) {
  TerminalDiffOptions compared = plain_options();
  compared.line_endings_normalized = false;
  // Both lines form one replacement: the removed rows come first, and each note results from
  // pairing a line with the one at the same offset on the other side.
  EXPECT_EQ(hunks("a\r\nb\r\n", "a\nb\n", compared),
            "@@ -1,2 +1,2 @@\n"
            "    1       - a (CRLF)\n"
            "    2       - b (CRLF)\n"
            "          1 + a (LF)\n"
            "          2 + b (LF)\n");
  // By default CRLF, a lone CR and LF all end a line alike, so neither pair shows a hunk.
  EXPECT_EQ(hunks("a\r\nb\r\n", "a\nb\n", plain_options()), "");
  EXPECT_EQ(hunks("a\rb\r", "a\nb\n", plain_options()), "");
}

TEST(TerminalTextDiff, BlankLinesIgnoredSplitHunksAtTheBlankLine) {
  domain::TextCompareOptions blank;
  blank.ignore_blank_lines = true;
  auto rules = comparison::text_rules::TextRules::compile(blank, std::nullopt);
  ASSERT_TRUE(rules);
  TerminalDiffOptions options = plain_options(2);
  options.rules = &*rules;
  EXPECT_EQ(hunks("a\n\nb\nc\n", "a\n\nb\nC\n", options),
            "@@ -1,1 +1,1 @@\n"
            "    1     1   a\n"
            "@@ -3,2 +3,2 @@\n"
            "    3     3   b\n"
            "    4       - c\n"
            "          4 + C\n");
  // Two blank lines against none is no difference either.
  EXPECT_EQ(hunks("a\n\n\nb\n", "a\nb\n", options), "");
}

TEST(TerminalTextDiff, NumberToleranceCountsCloseNumbersAsEqual) {
  domain::TextCompareOptions tolerant;
  tolerant.number_tolerance = "0.1";
  auto rules = comparison::text_rules::TextRules::compile(tolerant, std::nullopt);
  ASSERT_TRUE(rules);
  // Makes sure the tolerance was really compiled, as the expectations below depend on it.
  ASSERT_TRUE(rules->tolerance);
  TerminalDiffOptions options = plain_options();
  options.rules = &*rules;
  // The numbers differ by 0.05, within the tolerance of 0.1; the 0.50 of the next pair is beyond
  // it.
  EXPECT_EQ(hunks("total 1.00\n", "total 1.05\n", options), "");
  EXPECT_EQ(hunks("total 1.00\n", "total 1.50\n", options),
            "@@ -1,1 +1,1 @@\n    1       - total 1.00\n          1 + total 1.50\n");
}

TEST(TerminalTextDiff, WideLineNumbersWidenTheirRowOnly) {
  std::string left;
  for (int i = 1; i <= 100001; ++i) left += "l\n";
  std::string right = left + "new\n";
  EXPECT_EQ(hunks(left, right, plain_options(1)),
            "@@ -100001,1 +100001,2 @@\n100001 100001   l\n      100002 + new\n");
}

TEST(TerminalTextDiff, OutsideTextIsMadeSafe) {
  TerminalDiffOptions options = plain_options(0);
  // Names and lines both carry characters that could steer a terminal: direction controls, an
  // escape character and a C1 control.
  options.left_name = "evil\u202Ename.txt";
  options.right_name = "x\x1b[2J";
  const std::string out = render_terminal_diff("a\x1b[31mred\n", "a\u2066b\u0085\n", options);
  EXPECT_EQ(out,
            "Quorvel · Plain Text\n--- evil<U+202E>name.txt\n+++ x\u241B[2J\n"
            "@@ -1,1 +1,1 @@\n"
            "    1       - a\u241B[31mred\n"
            "          1 + a<U+2066>b\uFFFD\n");
  // With colour off the renderer writes no escape sequences of its own, so a single escape byte
  // would have come from the input.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  options.colour = true;
  const std::string coloured = render_terminal_diff("a\x1b[31mred\n", "a\u2066b\u0085\n", options);
  // With colour on the output has escapes of its own, so the test looks for the very sequences the
  // input tried to bring in.
  EXPECT_EQ(coloured.find("\x1b[31m"), std::string::npos) << coloured;
  EXPECT_EQ(coloured.find("\x1b[2J"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\u241B[31mred"), std::string::npos) << coloured;
}

TEST(TerminalTextDiff, ColouredRowsHeaderAndMarkers) {
  TerminalDiffOptions options = plain_options(1);
  options.colour = true;
  // A given title takes the place of the grammar's name.
  options.title = "JSON";
  // The header and the hunk line are reset after their line break, the rows before it. The
  // unchanged last line has no ending, so the marker follows it with a colour and reset of its
  // own.
  EXPECT_EQ(render_terminal_diff("a\nb\nc", "a\nB\nc", options),
            "\x1b[1;36mQuorvel · JSON\n--- a.txt\n+++ b.txt\n\x1b[0m"
            "\x1b[38;2;120;155;255m@@ -1,3 +1,3 @@\n\x1b[0m"
            "\x1b[2m\x1b[38;2;145;155;170m    1     1   \x1b[22;23;24m\x1b[38;2;192;197;206ma\x1b[0m\n"
            "\x1b[48;2;70;28;36m\x1b[38;2;255;145;155m    2       - \x1b[22;23;24m\x1b[38;2;192;197;206mb\x1b[0m\n"
            "\x1b[48;2;24;66;44m\x1b[38;2;125;235;165m          2 + \x1b[22;23;24m\x1b[38;2;192;197;206mB\x1b[0m\n"
            "\x1b[2m\x1b[38;2;145;155;170m    3     3   \x1b[22;23;24m\x1b[38;2;192;197;206mc\x1b[0m\n"
            "\x1b[2m\x1b[38;2;145;155;170m\\ No newline at end of file\x1b[0m\n");
}

TEST(TerminalTextDiff, TheGrammarNamesTheDiffAndColoursItsRows) {
  TerminalDiffOptions options = plain_options(0);
  options.left_name = "tool.py";
  options.right_name = "tool.py";
  options.language = "python";
  const std::string left = "x = 1\n";
  const std::string right = "x = 2\n";
  // The grammar's name appears in the header although colour is off.
  EXPECT_EQ(render_terminal_diff(left, right, options),
            "Quorvel · Python\n--- tool.py\n+++ tool.py\n@@ -1,1 +1,1 @@\n    1       - x = 1\n          1 + x = 2\n");
  options.colour = true;
  const std::string coloured = render_terminal_diff(left, right, options);
  // Each highlighted span starts by cancelling the row's dim and sets its own foreground.
  EXPECT_NE(coloured.find("\x1b[48;2;70;28;36m\x1b[38;2;255;145;155m    1       - \x1b[22;23;24m\x1b[38;2;"),
            std::string::npos)
      << coloured;
  EXPECT_NE(coloured.find("\x1b[0m\n"), std::string::npos);
  // An explicit language comes before the left name's extension.
  options.colour = false;
  // Both names still end in ".py", so Ruby can only come from the explicit language.
  options.language = "ruby";
  options.language_given = true;
  EXPECT_TRUE(render_terminal_diff(left, right, options).starts_with("Quorvel · Ruby\n"))
      << render_terminal_diff(left, right, options);
}

}  // namespace
}  // namespace quorvel::cli::terminal
