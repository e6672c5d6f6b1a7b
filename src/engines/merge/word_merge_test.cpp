/*
 * Checks word merging from the bottom up: cutting a line into words, the edits between two lines,
 * and whole regions that either merge or decline. Edit positions count words of the base line,
 * white space runs included.
 */
#include "engines/merge/word_merge.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::comparison::merge {
namespace {

TEST(WordMergeWords, RunsOfWhiteSpaceAndOtherCharacters) {
  EXPECT_EQ(words("one  two\n"), (std::vector<std::string_view>{"one", "  ", "two", "\n"}));
  // The no-break space counts as white space. The literal is split so that "b" is not read as part
  // of the hex escape.
  EXPECT_EQ(words(" a\xC2\xA0" "b"), (std::vector<std::string_view>{" ", "a", "\xC2\xA0", "b"}));
  EXPECT_EQ(words("\xE3\x80\x80x\r\n"), (std::vector<std::string_view>{"\xE3\x80\x80", "x", "\r\n"}));
  EXPECT_TRUE(words("").empty());
}

TEST(WordMergeEdits, ChangedWordsOfOneLine) {
  const std::vector<std::string_view> base = words("a b c\n");
  EXPECT_EQ(word_edits(base, "a B c\n"), (std::vector<Edit>{{2, 3, "B"}}));
  // The new words go in before the line break, which is itself word 5 of the base.
  EXPECT_EQ(word_edits(base, "a b c d\n"), (std::vector<Edit>{{5, 5, " d"}}));
  // A removed run slides down as far as equal words allow: " b" becomes "b ".
  EXPECT_EQ(word_edits(base, "a c\n"), (std::vector<Edit>{{2, 4, ""}}));
  EXPECT_TRUE(word_edits(base, "a b c\n").empty());
}

struct WordMergeCase {
  const char* name;
  const char* base;
  const char* ours;
  const char* theirs;
  const char* merged;  // nullptr: the region declines
};

TEST(WordMergeRegions, MergedOrDeclined) {
  // In "same change and others" both sides turn word 4 into "Y"; it is taken once, and "X" and "Z"
  // go in around it. A changed line break is a word edit like any other, so it merges with a
  // change of the first word.
  const WordMergeCase cases[] = {
      {"first and last word", "the quick fox\n", "A quick fox\n", "the quick dog\n", "A quick dog\n"},
      {"neighbouring words", "the quick fox\n", "A quick fox\n", "the slow fox\n", nullptr},
      {"same change and others", "a b c d e\n", "X b Y d e\n", "a b Y d Z\n", "X b Y d Z\n"},
      {"ours adds a line", "a b\n", "a b\nc\n", "a B\n", nullptr},
      {"an empty base", "", "x\n", "y\n", nullptr},
      {"a line break changed and a word", "one two three\n", "one two three\r\n", "ONE two three\n",
       "ONE two three\r\n"},
      {"lines merged by position", "a\nb x\n", "A\nb x\n", "a\nb y\n", "A\nb y\n"},
      {"same insertion place", "a b\n", "a x b\n", "a y b\n", nullptr},
      {"changes separated only by white space", "a  b\n", "A  b\n", "a\tb\n", nullptr},
      {"a line both sides changed alike", "p q\nr\n", "P q\nr\n", "P q\nR\n", "P q\nR\n"},
  };
  for (const WordMergeCase& c : cases) {
    const auto merged = merge_line_words(c.base, c.ours, c.theirs);
    if (c.merged == nullptr) {
      EXPECT_FALSE(merged) << c.name << ": " << merged.value_or("");
    } else {
      ASSERT_TRUE(merged) << c.name;
      EXPECT_EQ(*merged, c.merged) << c.name;
    }
  }
}

TEST(WordMergeRegions, TenThousandCharactersAtMost) {
  // Ours makes its first word one character longer; theirs changes the last word. A euro sign,
  // three bytes, counts as one character.
  const auto region = [](std::size_t filler) {
    // The filler is one word of the given number of characters; y differs from it in the last one.
    const std::string x = "\xE2\x82\xAC" + std::string(filler - 1, 'x');
    const std::string y = x.substr(0, x.size() - 1) + "y";
    return std::array<std::string, 4>{"a b " + x + "\n", "AA b " + x + "\n", "a b " + y + "\n", "AA b " + y + "\n"};
  };
  // Ours is the longest text: five characters of "AA b ", the filler and the break make filler +
  // 6. It is 10,002 bytes long, so counting bytes would wrongly decline it.
  const auto at_limit = region(9'994);  // ours: 10,000 characters
  EXPECT_EQ(merge_line_words(at_limit[0], at_limit[1], at_limit[2]), at_limit[3]);
  // Base and theirs still hold 10,000 characters here; one text above the limit is enough to
  // decline.
  const auto over_limit = region(9'995);  // ours: 10,001 characters
  EXPECT_EQ(merge_line_words(over_limit[0], over_limit[1], over_limit[2]), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::merge
