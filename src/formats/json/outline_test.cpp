/*
 * Pins down the byte offsets an outline reports, then the spellings drawn from one. The first
 * tests call `syntax::outline` on short literals and count spans, separators and regions by hand;
 * the next compares its failures with those of `syntax::read_value`. The last three hand
 * `document_spellings` a text and a value that may differ from it, since only what the value holds
 * may count.
 */
#include "formats/json/outline.hpp"

#include <gtest/gtest.h>

#include "formats/json/document.hpp"

namespace quorvel::comparison::json {
namespace {

using syntax::Container;

// Spaces belong to no value: the second region starts at 3, just after the first comma, the `2`
// itself at 4, and its comma is at 6, past another space.
TEST(JsonOutline, SpansCommasAndRegions) {
  auto root = syntax::outline("[1, 2 ,]");
  ASSERT_TRUE(root);
  const Container& c = *root->container();
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_TRUE(c.children[0].has_comma);
  EXPECT_EQ(c.children[0].separator, 2u);
  EXPECT_EQ(c.children[0].region_start, 1u);
  EXPECT_TRUE(c.children[1].has_comma);
  EXPECT_EQ(c.children[1].separator, 6u);
  EXPECT_EQ(c.children[1].region_start, 3u);
  EXPECT_EQ(c.children[1].start, 4u);
  EXPECT_TRUE(c.trailing_comma);
  EXPECT_EQ(c.content_end, 7u);
  EXPECT_EQ(c.start, 0u);
  EXPECT_EQ(c.end, 8u);
}

TEST(JsonOutline, EmptyContainerAndMembers) {
  auto empty = syntax::outline("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->container()->content_end, 1u);
  EXPECT_EQ(empty->start(), 0u);
  EXPECT_EQ(empty->end(), 2u);

  // With no comma after `[true]`, the separator is the closing brace at 26, while content_end
  // stays at 25, where the value ends.
  auto object = syntax::outline(R"( { "a" : "x" , "b":[true] } )");
  ASSERT_TRUE(object);
  const Container& c = *object->container();
  ASSERT_EQ(c.children.size(), 2u);
  EXPECT_EQ(c.children[0].name, "a");
  EXPECT_EQ(c.children[0].start, 3u);
  EXPECT_EQ(c.children[0].node.start(), 9u);
  EXPECT_EQ(c.children[0].node.end(), 12u);
  EXPECT_FALSE(c.children[1].has_comma);
  EXPECT_EQ(c.children[1].separator, 26u);
  EXPECT_FALSE(c.trailing_comma);
  EXPECT_EQ(c.content_end, 25u);
}

TEST(JsonOutline, FailsWhereTheReaderFails) {
  for (std::string_view text : {"[1,,2]", "{\"a\" 1}", "[1", "01", "[1 /* x"}) {
    auto outlined = syntax::outline(text);
    auto read = syntax::read_value(text);
    ASSERT_FALSE(outlined) << text;
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(outlined.error(), read.error()) << text;
  }
  const auto deep = syntax::outline(std::string(501, '[') + std::string(501, ']'));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().too_deep());
}

TEST(DocumentSpellings, OnlyTheKeptMemberCounts) {
  const std::string text = R"({"a":1,"a":2.50000000000000000001})";
  auto root = syntax::outline(text);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->container()->children.size(), 2u);
  // Built by hand with the second `a` alone, as a reading that keeps the last member would leave
  // it; the first, `1`, must add no entry.
  value::Value v = value::Value::object();
  v["a"] = value::Value(*value::Number::from_f64(2.5));
  EXPECT_EQ(document_spellings(text, v), (value::SpellingTable{{"/a", "2.50000000000000000001"}}));
}

TEST(DocumentSpellings, ShorterArraysAndByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF[0.10000000000000000001, 1e400, 3]";
  auto read = syntax::read_value(std::string_view(text).substr(3));
  ASSERT_TRUE(read);
  // The text still has its byte order mark but the reading started after it, so equal tables show
  // that the mark is skipped.
  EXPECT_EQ(document_spellings(text, read->value), read->spellings);
  value::Value two(value::Array{read->value.as_array()[0], read->value.as_array()[1]});
  EXPECT_EQ(document_spellings(text, two).size(), 2u);
  value::Value one(value::Array{read->value.as_array()[0]});
  EXPECT_EQ(document_spellings(text, one).size(), 1u);
  EXPECT_TRUE(document_spellings("[1", one).empty());
}

TEST(DocumentSpellings, KindMismatchGivesNothing) {
  EXPECT_TRUE(document_spellings("[1e400]", value::Value::object()).empty());
}

}  // namespace
}  // namespace quorvel::comparison::json
