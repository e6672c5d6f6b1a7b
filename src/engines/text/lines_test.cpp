/*
 * Pins how a text is cut into lines, how its breaks are counted and how places in it become byte
 * offsets. Hand-written line lists settle what `split_lines` returns, and its result then serves
 * as the yardstick for `LineTable`, read both as one vector and by iterator. The `Offsets` cases
 * ask one object for several places in turn, so they also check that the remembered position does
 * not spoil a later answer.
 */
#include "engines/text/lines.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text {
namespace {

using domain::LineEnding;
using Lines = std::vector<SourceLine>;

TEST(SplitLines, CutsAtEveryKindOfLineBreak) {
  EXPECT_EQ(split_lines("a\r\nb\rc\n"),
            (Lines{{"a", 0, LineEnding::Crlf}, {"b", 3, LineEnding::Cr}, {"c", 5, LineEnding::Lf}}));
  EXPECT_EQ(split_lines("a\n"), (Lines{{"a", 0, LineEnding::Lf}}));
  EXPECT_EQ(split_lines("a"), (Lines{{"a", 0, LineEnding::None}}));
  EXPECT_EQ(split_lines("a\nb"), (Lines{{"a", 0, LineEnding::Lf}, {"b", 2, LineEnding::None}}));
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), (Lines{{"", 0, LineEnding::Lf}}));
  // The first CR is followed by another CR, not by LF, so it ends a line alone; the second joins
  // the LF as one break at byte 1.
  EXPECT_EQ(split_lines("\r\r\n"), (Lines{{"", 0, LineEnding::Cr}, {"", 1, LineEnding::Crlf}}));
  EXPECT_EQ(split_lines("x\r"), (Lines{{"x", 0, LineEnding::Cr}}));
}

TEST(LineTable, ReadsTheSameLinesAsSplitLines) {
  for (const std::string_view text : {"a\r\nb\rc\n", "a\n", "a", "a\nb", "", "\n", "\r\r\n", "x\r", "\n\n\nlast",
                                      "one\r\n\r\n\rtwo\r"}) {
    const LineTable table(text);
    EXPECT_EQ(table.all(), split_lines(text)) << text;
    Lines walked;
    for (const SourceLine line : table) walked.push_back(line);
    EXPECT_EQ(walked, split_lines(text)) << text;
  }
}

TEST(EndingCounts, CountsEachBreakOnce) {
  EXPECT_EQ(ending_counts("a\r\nb\rc\n"), (EndingCounts{1, 1, 1, false}));
  EXPECT_EQ(ending_counts("one line"), (EndingCounts{0, 0, 0, true}));
  EXPECT_EQ(ending_counts(""), (EndingCounts{0, 0, 0, false}));
  EXPECT_EQ(ending_counts("\n\n\r"), (EndingCounts{2, 0, 1, false}));
  EXPECT_EQ(ending_length(LineEnding::Crlf), 2u);
  EXPECT_EQ(ending_length(LineEnding::None), 0u);
}

TEST(Offsets, TurnLinesAndUtf16ColumnsIntoBytes) {
  Offsets plain("ab\ncd");
  EXPECT_EQ(plain.at(2, 1), 3u);
  EXPECT_EQ(plain.at(2, 2), 4u);
  EXPECT_EQ(plain.at(0, 2), 1u);
  EXPECT_EQ(plain.at(9, 1), 5u);
  EXPECT_EQ(plain.at(1, 4), 3u);  // past the line's end the walk goes on into the next line
  EXPECT_EQ(plain.at(2, 9), 5u);

  // The emoji takes four bytes but two UTF-16 units, columns 2 and 3. Column 3 falls inside the
  // pair and gives byte 5, the place after the character, as column 4 does. The literal is split
  // because `\x80b` would be read as one hex escape.
  Offsets emoji("a\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(emoji.at(1, 1), 0u);
  EXPECT_EQ(emoji.at(1, 2), 1u);
  EXPECT_EQ(emoji.at(1, 3), 5u);
  EXPECT_EQ(emoji.at(1, 4), 5u);
  EXPECT_EQ(emoji.at(1, 2), 1u);  // asked again after the cache moved on

  Offsets ended("a\r\nb\rc\n");
  EXPECT_EQ(ended.at(2, 1), 3u);
  EXPECT_EQ(ended.at(3, 1), 5u);
  EXPECT_EQ(ended.at(4, 1), 7u);
}

TEST(FinalNewlinePreview, ShowsTheLineAndWhichEndingItHas) {
  const std::string long_line(200, 'x');
  EXPECT_EQ(final_newline_preview(false, {long_line, 0, LineEnding::None}),
            std::string(160, 'x') + " (no newline at end of file)");
  EXPECT_EQ(final_newline_preview(false, {"b", 0, LineEnding::Lf}), "b (newline at end of file)");
  EXPECT_EQ(final_newline_preview(true, {"b", 0, LineEnding::None}), "no newline at end of file");
  EXPECT_EQ(final_newline_preview(true, {"b", 0, LineEnding::Crlf}), "newline at end of file");
}

TEST(LeadingCharacters, KeepsTheFirst320) {
  EXPECT_EQ(leading_characters("a\u00E9"), (std::vector<char32_t>{U'a', U'\u00E9'}));
  std::string many;
  // Each character is two bytes in UTF-8, so a limit counted in bytes would keep 160 here.
  for (int i = 0; i < 400; ++i) many += "\u00E9";
  EXPECT_EQ(leading_characters(many).size(), 320u);
  EXPECT_TRUE(leading_characters("").empty());
}

}  // namespace
}  // namespace quorvel::comparison::text
