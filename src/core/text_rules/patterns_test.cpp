/*
 * Checks how patterns are compiled, matched and reported, with matches given as byte offsets into
 * UTF-8 lines. matches_of and problem_of wrap build for the success and failure cases. Two tests
 * compare the table of ASCII members with the engine on fixed and generated lines, short ones
 * first and then lines longer than one 64-byte block. The rest cover error wording, shortened
 * quotes and sets of patterns.
 */
#include "core/text_rules/patterns.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text_rules {
namespace {

using MatchRanges = std::vector<ByteRange>;

MatchRanges matches_of(std::string_view pattern, std::string_view line) {
  const auto built = build(pattern);
  EXPECT_TRUE(built) << pattern;
  MatchRanges out;
  // EXPECT_TRUE lets the test go on after a failure, so the result is tested again before it is
  // used.
  if (built) built->push_matches(line, out);
  return out;
}

std::string problem_of(std::string_view pattern) {
  const auto built = build(pattern);
  EXPECT_FALSE(built) << pattern;
  return built ? std::string() : describe_regex_error(built.error());
}

// A class repeated with "+" is matched by a table on ASCII lines; the same pattern written with
// a group goes through the engine, and both must find the same matches.
void expect_table_as_engine(const std::vector<std::string>& classes, const std::vector<std::string>& lines) {
  for (const std::string& cls : classes) {
    const auto table = build(cls + "+");
    const auto engine = build("(?:" + cls + ")+");
    // ASSERT_TRUE returns from this function only, which therefore has to be void; the calling
    // test carries on.
    ASSERT_TRUE(table && engine) << cls;
    for (const std::string& line : lines) {
      // push_matches appends, so each line starts with empty vectors.
      MatchRanges by_table;
      MatchRanges by_engine;
      table->push_matches(line, by_table);
      engine->push_matches(line, by_engine);
      EXPECT_EQ(by_table, by_engine) << cls << " on " << line;
    }
  }
}

TEST(Patterns, PerlClassesAreUnicode) {
  // Each of the three Arabic-Indic digits takes two bytes, so the first run covers bytes 2 to 8.
  EXPECT_EQ(matches_of(R"(\d+)", "a \u0661\u0662\u0663 b 42"), (MatchRanges{{2, 8}, {11, 13}}));
  EXPECT_EQ(matches_of(R"(\s+)", "a\u3000b"), (MatchRanges{{1, 4}}));
  EXPECT_EQ(matches_of(R"(\w+)", "caf\u00E9 x_1"), (MatchRanges{{0, 5}, {6, 9}}));
  EXPECT_EQ(matches_of(R"(\W+)", "caf\u00E9 - x"), (MatchRanges{{5, 8}}));
  EXPECT_EQ(matches_of(R"(\S+)", "a\u00A0b c"), (MatchRanges{{0, 1}, {3, 4}, {5, 6}}));
  EXPECT_EQ(matches_of(R"(\D+)", "12\u0663ab"), (MatchRanges{{4, 6}}));
  EXPECT_EQ(matches_of(R"([\d.]+)", "v\u0664.5"), (MatchRanges{{1, 5}}));
  EXPECT_EQ(matches_of(R"([^\s]+)", "a\u2003b"), (MatchRanges{{0, 1}, {4, 5}}));
  EXPECT_EQ(matches_of(R"([\S]+)", "a\u2003b"), (MatchRanges{{0, 1}, {4, 5}}));
  EXPECT_EQ(matches_of(R"([\W]+)", "\u00E9-!x"), (MatchRanges{{2, 4}}));
}

TEST(Patterns, EscapesAndQuotedStretchesStayAsWritten) {
  // The escaped backslash is copied together with its pair, so the d after it is a plain letter
  // and not a digit class.
  EXPECT_EQ(matches_of(R"(\\d)", R"(a\d 1)"), (MatchRanges{{1, 3}}));
  EXPECT_EQ(matches_of(R"(\Q\d+\E)", R"(1 \d+)"), (MatchRanges{{2, 5}}));
  // A "]" placed first is a member, so the class holds "]" and "d".
  EXPECT_EQ(matches_of(R"([]d]+)", "x]d]"), (MatchRanges{{1, 4}}));
  EXPECT_EQ(matches_of(R"([[:digit:]\w]+)", "\u00E91 -"), (MatchRanges{{0, 3}}));
}

TEST(Patterns, MatchesGoLeftToRightAndEmptyOnesAreDropped) {
  // The empty matches before "a" and "b" each move the scan on by one character, and the one at
  // the end of the line stops it.
  EXPECT_EQ(matches_of("x*", "axxbx"), (MatchRanges{{1, 3}, {4, 5}}));
  EXPECT_EQ(matches_of("(?:)", "abc"), MatchRanges{});
  // The first alternative that matches wins, so "a" is taken although "ab" would be longer.
  EXPECT_EQ(matches_of("a|ab", "abab"), (MatchRanges{{0, 1}, {2, 3}}));
  // The anchor holds at the start of the line only, not where the scan resumes after a match.
  EXPECT_EQ(matches_of("^a", "aaa"), (MatchRanges{{0, 1}}));
  EXPECT_EQ(matches_of("\u00E9?", "\u00E9x\u00E9"), (MatchRanges{{0, 2}, {3, 5}}));
}

TEST(Patterns, RepeatedClassesMatchAsTheEngineDoes) {
  const std::vector<std::string> classes{R"(\d)", R"(\D)", R"(\s)", R"(\S)", R"(\w)", R"(\W)", ".",
                                         R"(\pL)", R"(\p{Lu})", R"(\P{Nd})", "[a-f0-9]", "[^a-z ]", "[]x-]",
                                         "[[:punct:]]", R"([\d\s])", R"([^\w])"};
  std::uint64_t state = 12345;
  // The fixed seed gives the same lines on every run, and unsigned overflow wraps by definition.
  // The shift drops the low bits, which repeat with short periods in a generator of this kind.
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  std::vector<std::string> lines{"", "a", "  id 42 and 7, x-y_z [AB] \t\x7f\x01!"};
  for (int i = 0; i < 200; ++i) {
    std::string line;
    const std::size_t length = next() % 40;
    // Values below 128 keep the line ASCII; any other byte would send both patterns to the engine
    // and compare nothing new.
    for (std::size_t k = 0; k < length; ++k) line.push_back(static_cast<char>(next() % 128));
    lines.push_back(line);
  }
  expect_table_as_engine(classes, lines);
  EXPECT_EQ(matches_of(R"(\d+)", "ab 12 \u00E9 3"), (MatchRanges{{3, 5}, {9, 10}}));  // not ASCII: the engine
}

TEST(Patterns, RepeatedClassesMatchAsTheEngineDoesOnLongLines) {
  // The table looks at 64 bytes at a time: runs that end, start or go on at the edge of a block,
  // lines of a block or two exactly, and a character beyond ASCII late in a long line.
  const std::vector<std::string> classes{R"(\d)", R"(\s)", "[a-f]", R"(\W)"};
  std::uint64_t state = 777;
  const auto next = [&state] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  std::vector<std::string> lines{std::string(64, '7'), std::string(128, '7'), std::string(63, 'x') + "12",
                                 std::string(64, 'x') + "1", "1" + std::string(63, 'x') + "1" + std::string(64, 'x'),
                                 std::string(70, '5') + "\u0663" + std::string(10, '5'),
                                 std::string(100, ' ') + "\u00E9 " + std::string(30, 'c')};
  const std::string alphabet = "0123456789 \tabcdefxyz-";
  for (int i = 0; i < 300; ++i) {
    std::string line;
    // This is a minimum: runs of 1 to 20 equal characters are added whole, so a line may pass it
    // by up to 19 bytes.
    const std::size_t length = next() % 200;
    while (line.size() < length) line.append(1 + next() % 20, alphabet[next() % alphabet.size()]);
    lines.push_back(line);
  }
  expect_table_as_engine(classes, lines);
  EXPECT_EQ(matches_of(R"(\d+)", std::string(64, 'x') + "12"), (MatchRanges{{64, 66}}));
  // The run fills bits 62 and 63 of the first block and bits 0 and 1 of the second. The carried
  // bit hides a false start at 64, so one range comes out instead of two.
  EXPECT_EQ(matches_of(R"(\d+)", std::string(62, 'x') + "1234"), (MatchRanges{{62, 66}}));
  EXPECT_EQ(matches_of(R"(\d+)", std::string(128, '9')), (MatchRanges{{0, 128}}));
}

TEST(Patterns, FailuresAreWordedForTheUser) {
  EXPECT_EQ(problem_of("(abc"), "is not a valid regular expression: missing ): (abc");
  // The message shows \d as typed because a refused pattern is compiled again without the
  // respelled classes.
  EXPECT_EQ(problem_of(R"((\d)"), R"(is not a valid regular expression: missing ): (\d)");
  EXPECT_EQ(problem_of("a{2,1}"), "is not a valid regular expression: invalid repetition size: {2,1}");
  EXPECT_EQ(problem_of("a**"), "is not a valid regular expression: bad repetition operator: **");
  const std::string too_complex = "is too complex to match; write it with fewer or smaller repetitions";
  // The engine refuses a count above 1000; without a backwards range such as {2,1}, that is
  // reported as a matter of size.
  EXPECT_EQ(problem_of("a{1001}"), too_complex);
  EXPECT_EQ(problem_of("(a{500}){500}"), too_complex);
  // The count is allowed here, but a thousand copies of the wide Unicode word class pass the
  // compiled size limit.
  EXPECT_EQ(problem_of(R"(\w{1000})"), too_complex);
}

TEST(Patterns, DescribeTakesTheLastErrorLine) {
  EXPECT_EQ(describe_regex_error({false, "regex parse error:\n    (a\nerror: unclosed group\r\n"}),
            "is not a valid regular expression: unclosed group");
  // Lines are read from the last one up: "note" is passed over, and "second" is found before
  // "first".
  EXPECT_EQ(describe_regex_error({false, "error: first\n  error: second  \nnote"}),
            "is not a valid regular expression: second");
  EXPECT_EQ(describe_regex_error({false, "something went wrong"}),
            "is not a valid regular expression: its syntax is not understood");
  // The flag decides alone; the message is not read.
  EXPECT_EQ(describe_regex_error({true, "error: whatever"}),
            "is too complex to match; write it with fewer or smaller repetitions");
}

TEST(Patterns, QuotedShortensToEightyCharacters) {
  EXPECT_EQ(text_rules::quoted("a(b"), "\"a(b\"");
  // Qualified because a std::string argument also makes the compiler look in std, where
  // std::quoted may be found.
  EXPECT_EQ(text_rules::quoted(std::string(80, 'x')), "\"" + std::string(80, 'x') + "\"");
  EXPECT_EQ(text_rules::quoted(std::string(100, 'x')), "\"" + std::string(80, 'x') + "\u2026\"");
  std::string accented;
  for (int i = 0; i < 81; ++i) accented += "\u00E9";
  // The cut counts characters: 80 of two bytes each make 160 bytes.
  EXPECT_EQ(text_rules::quoted(accented), "\"" + accented.substr(0, 160) + "\u2026\"");
}

TEST(Patterns, SetsMatchWhenAnyPatternDoes) {
  std::vector<Pattern> patterns;
  for (std::string_view p : {"^#", R"(\d{4})"}) patterns.push_back(*build(p));
  const auto set = PatternSet::build(std::move(patterns));
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->matches_any("# comment"));
  // The set is built from the respelled patterns, so \d takes these non-ASCII digits too.
  EXPECT_TRUE(set->matches_any("year \u0661\u0669\u0669\u0669"));
  // "#" is not at the start, and three digits are one too few.
  EXPECT_FALSE(set->matches_any("a # 123"));
}

}  // namespace
}  // namespace quorvel::comparison::text_rules
