/*
 * Checks the offsets, names, counts and flags recorded for one text with a byte order mark,
 * comments and escapes, and the texts that must be refused.
 */
#include "engines/structured_write/flat_outline.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::structured_write {
namespace {

TEST(FlatOutline, RecordsWhereEachValueSits) {
  const std::string_view text = "\xEF\xBB\xBF// head\n{\"a\": [1, 2.5,], \"b\\u0041\": \"x\\ny\", \"c\": {}}";
  const auto outline = FlatOutline::read(text, 3);
  ASSERT_TRUE(outline);
  // The root, the array, its two numbers, the string and the empty object make six.
  ASSERT_EQ(outline->size(), 6u);
  EXPECT_EQ(outline->span(0), text.substr(11));
  EXPECT_EQ(outline->at(0).count, 3u);
  EXPECT_EQ(outline->at(0).subtree, 6u);
  const auto members = outline->children(0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(outline->name(members[0]), "a");
  EXPECT_EQ(outline->name(members[1]), "bA");
  EXPECT_EQ(outline->name(members[2]), "c");
  EXPECT_EQ(outline->string_value(members[1]), "x\ny");
  EXPECT_EQ(text.substr(outline->at(members[1]).key_start, 3), "\"b\\");
  EXPECT_TRUE(outline->trailing_comma(members[0]));
  EXPECT_TRUE(outline->has_comma(members[0]));
  EXPECT_FALSE(outline->has_comma(members[2]));
  EXPECT_EQ(text[outline->at(members[0]).separator], ',');
  const auto items = outline->children(members[0]);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(outline->number_value(items[0]), 1.0);
  EXPECT_EQ(outline->number_value(items[1]), 2.5);
  EXPECT_EQ(outline->next_sibling(members[0]), members[1]);
  EXPECT_EQ(outline->at(members[2]).kind, FlatOutline::Kind::Object);
}

TEST(FlatOutline, RefusesWhatDoesNotRead) {
  for (const char* text : {"", "{", "[1,,2]", "{\"a\" 1}", "1 2", "\"\\q\"", "{\"a\":1}}"})
    EXPECT_FALSE(FlatOutline::read(text, 0)) << text;
  EXPECT_TRUE(FlatOutline::read("  7 // seven\n", 0));
  // The brackets balance, so depth is what refuses this text; `read` counts no depth itself and
  // relies on the tokenizer failing.
  EXPECT_FALSE(FlatOutline::read(std::string(501, '[') + std::string(501, ']'), 0));
}

}  // namespace
}  // namespace quorvel::comparison::structured_write
