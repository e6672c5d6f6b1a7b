#include "formats/ini/lines.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::ini {
namespace {

using Kind = Line::Kind;

TEST(IniLines, ContentsAndEndingsRebuildTheText) {
  const std::string_view text = "a=1\r\n\nk\r=v\nlast";
  const auto read = lines(text, "Left");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 4u);
  std::string rebuilt;
  for (const Line& line : *read) (rebuilt += line.content) += line.ending;
  EXPECT_EQ(rebuilt, text);
  EXPECT_EQ((*read)[0].ending, "\r\n");
  EXPECT_EQ((*read)[1].ending, "\n");
  // A lone carriage return is content.
  EXPECT_EQ((*read)[2].content, "k\r=v");
  EXPECT_EQ((*read)[2].key, "k\r");
  EXPECT_EQ((*read)[3].ending, "");
  EXPECT_TRUE(lines("", "Left")->empty());
  EXPECT_EQ(lines("a\n", "Left")->size(), 1u);
}

TEST(IniLines, EntriesKnowWhereKeysEndAndValuesStart) {
  struct Case {
    std::string_view content;
    std::string_view key;
    std::string_view value;
    bool has_value;
    std::size_t key_end;
    std::size_t value_start;
  };
  const Case cases[] = {
      {"a=1", "a", "1", true, 1, 2},
      {"  a  :  1  ", "a", "1", true, 3, 8},
      {"a = 1 ; note", "a", "1 ; note", true, 1, 4},
      {"flag", "flag", "", false, 4, 4},
      {"\tflag  ", "flag", "", false, 5, 7},
      {"a =   ", "a", "", true, 1, 6},
      {"k = v = w", "k", "v = w", true, 1, 4},
      {"url: http://x", "url", "http://x", true, 3, 5},
      {"[] = 1", "[]", "1", true, 2, 5},
      {"x[] = 2", "x[]", "2", true, 3, 6},
      {"key with spaces = \"q\"", "key with spaces", "\"q\"", true, 15, 18},
  };
  for (const auto& c : cases) {
    const auto read = lines(c.content, "Left");
    ASSERT_TRUE(read) << c.content;
    const Line& line = read->at(0);
    EXPECT_EQ(line.kind, Kind::Entry) << c.content;
    EXPECT_EQ(line.key, c.key) << c.content;
    EXPECT_EQ(line.text, c.value) << c.content;
    EXPECT_EQ(line.has_value, c.has_value) << c.content;
    EXPECT_EQ(line.key_end, c.key_end) << c.content;
    EXPECT_EQ(line.value_start, c.value_start) << c.content;
  }
}

TEST(IniLines, SectionsAndOtherLines) {
  struct Case {
    std::string_view content;
    Kind kind;
    std::string_view name;
  };
  const Case cases[] = {
      {"[s]", Kind::Section, "s"},
      {"  [ a b ]  ", Kind::Section, "a b"},
      {"[a]b]", Kind::Section, "a]b"},
      {"[a] ; comment", Kind::Section, "a"},
      {"[a] # comment", Kind::Section, "a"},
      {"[]", Kind::Section, ""},
      {"# c", Kind::Other, ""},
      {"; c", Kind::Other, ""},
      {" \t ", Kind::Other, ""},
  };
  for (const auto& c : cases) {
    const auto read = lines(c.content, "Left");
    ASSERT_TRUE(read) << c.content;
    EXPECT_EQ(read->at(0).kind, c.kind) << c.content;
    if (c.kind == Kind::Section) {
      EXPECT_EQ(read->at(0).text, c.name) << c.content;
    }
  }
}

TEST(IniLines, BadLinesFailWithTheirNumber) {
  struct Case {
    std::string_view text;
    std::string_view detail;
  };
  const Case cases[] = {
      {"[a", "Left INI: the section header on line 1 does not end with ]"},
      {"x=1\n\n[a] x", "Left INI: the section header on line 3 does not end with ]"},
      {"[a] = 1", "Left INI: the section header on line 1 does not end with ]"},
      {"= 5", "Left INI: line 1 has a value but no key"},
      {"[s]\n  : 5", "Left INI: line 2 has a value but no key"},
      {"[s]\rk=v\r", "Left INI: line 1 holds a carriage return without a line feed; INI lines end with a line feed or a "
                      "carriage return and a line feed"},
      {"k=v\n=1\r", "Left INI: line 2 holds a carriage return without a line feed; INI lines end with a line feed or a "
                     "carriage return and a line feed"},
  };
  for (const auto& c : cases) {
    const auto read = lines(c.text, "Left");
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().kind(), errors::AppError::Kind::InvalidIni);
    EXPECT_EQ(read.error().text(), c.detail);
  }
}

}  // namespace
}  // namespace quorvel::comparison::ini
