/*
 * Checks that the three ways of splitting a text, a list of views, a cursor and a table of
 * offsets, give the same lines, and that the helpers for line ends agree on what a break is.
 */
#include "engines/merge/lines.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::merge {
namespace {

TEST(MergeLines, BreaksAreLineFeedsCarriageReturnsOrBoth) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  };
  // A carriage return joins a line feed directly after it but not one before it: "\r\r\n" is two
  // lines, "\n\r" two breaks.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\n\nd", {"a\r\n", "b\r", "c\n", "\n", "d"}},
      {"\r\r\n\n\r", {"\r", "\r\n", "\n", "\r"}},
      {"x\n\r", {"x\n", "\r"}},
      {"only\rcarriage\rreturns", {"only\r", "carriage\r", "returns"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines(c.text), c.lines) << c.text;
    const SplitText split(c.text);
    ASSERT_EQ(split.size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(split.line(i), c.lines[i]) << c.text;
    EXPECT_EQ(split.joined(0, split.size()), c.text);
    std::size_t count = 0;
    for (LineCursor cursor(c.text); !cursor.done(); ++count) EXPECT_EQ(cursor.next(), c.lines.at(count)) << c.text;
    EXPECT_EQ(count, c.lines.size());
  }
}

TEST(MergeLines, BreaksAtTheEnd) {
  EXPECT_TRUE(ends_with_line_break("a\r"));
  EXPECT_TRUE(ends_with_line_break("a\n"));
  EXPECT_FALSE(ends_with_line_break("a"));
  EXPECT_FALSE(ends_with_line_break(""));
  // All trailing break characters go, not just the last break.
  EXPECT_EQ(without_line_break("a\r\n\r"), "a");
  EXPECT_EQ(without_line_break("\n"), "");
  EXPECT_EQ(line_end("ab\r\ncd", 0), 4u);
  EXPECT_EQ(line_end("ab\rcd", 3), 5u);
}

}  // namespace
}  // namespace quorvel::comparison::merge
