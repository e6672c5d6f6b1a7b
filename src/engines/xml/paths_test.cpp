/*
 * Pins how the XML comparison names and shows what it found: display names and value paths as
 * exact strings, then the steps and snippets of parsed elements, then the whitespace dropped from
 * paired texts. The parsed cases get their tree from `element_value` and read it through
 * `content_of` or `write_snippet`, so the document stays in a local variable while its nodes are
 * in use.
 */
#include "engines/xml/paths.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engines/xml/engine_test_support.hpp"

namespace quorvel::comparison::xml {
namespace {

// The map holds `urn:d` with an empty prefix and lacks `urn:z`, and both give the bare name. A
// name whose brace is never closed comes back whole.
TEST(XmlPaths, DisplayNames) {
  const NamespacePrefixes prefixes{{"urn:a", "p"}, {"urn:d", ""}};
  EXPECT_EQ(display_name("{urn:a}item", prefixes), "p:item");
  EXPECT_EQ(display_name("{urn:d}item", prefixes), "item");
  EXPECT_EQ(display_name("{urn:z}item", prefixes), "item");
  EXPECT_EQ(display_name("{urn:a", prefixes), "{urn:a");
  EXPECT_EQ(display_name("item", prefixes), "item");
}

// Letters and even digits alone stay in the dotted form, while a hyphen, a colon or an empty name
// needs brackets. Inside the brackets a quote is escaped as in JSON.
TEST(XmlPaths, JsonKeys) {
  EXPECT_EQ(json_key("$.attributes", "id"), "$.attributes.id");
  EXPECT_EQ(json_key("$.attributes", "123"), "$.attributes.123");
  EXPECT_EQ(json_key("$.attributes", "data-id"), "$.attributes[\"data-id\"]");
  EXPECT_EQ(json_key("$.attributes", "xml:lang"), "$.attributes[\"xml:lang\"]");
  EXPECT_EQ(json_key("$.attributes", ""), "$.attributes[\"\"]");
  EXPECT_EQ(json_key("$.attributes", "{urn:x}a\"b"), "$.attributes[\"{urn:x}a\\\"b\"]");
}

TEST(XmlPaths, Steps) {
  const auto doc = testing::element_value("<r><a/>x<b/><a/><c id='7'/><c id='say \"hi\"'/></r>");
  const Steps steps(content_of(doc.root()));
  const NamespacePrefixes none;
  // The index counts all content items, text included, but ordinals count elements only: the
  // second `a` is item 3 and still `a[2]`. Quotes inside a key value are not escaped.
  const std::string expected[] = {"a[1]", "", "b", "a[2]", "c[@id=\"7\"]", "c[@id=\"say \"hi\"\"]"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(steps.step(i, none), expected[i]) << i;
}

TEST(XmlPaths, SharedKeysAreToldApartByTheirOrdinal) {
  // The key alone would match both tests named family; the other keys stay as they are.
  const auto doc = testing::element_value(
      "<r><test name='family'/><test name='size'/><test name='family'/><case name='family'/></r>");
  const Steps steps(content_of(doc.root()));
  const NamespacePrefixes none;
  // `case` shares the key value but not the name, so it gets no ordinal.
  const std::string expected[] = {"test[@name=\"family\"][1]", "test[@name=\"size\"]", "test[@name=\"family\"][2]",
                                  "case[@name=\"family\"]"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(steps.step(i, none), expected[i]) << i;
}

TEST(XmlPaths, Snippets) {
  const NamespacePrefixes none;
  const auto snippet = [&](std::string_view text) {
    const auto doc = testing::element_value(text);
    std::string out;
    write_snippet(doc.root(), none, out);
    return cut_snippet(std::move(out));
  };
  EXPECT_EQ(snippet("<a/>"), "<a/>");
  // Attributes come out in name order, not source order, and `&lt;` is shown as a plain `<`, so a
  // snippet is for reading and need not parse again.
  EXPECT_EQ(snippet("<a z='1' b='&lt;'><b>x &lt; y</b>t</a>"), "<a b=\"<\" z=\"1\"><b>x < y</b>t</a>");
  std::string big = "<r>";
  for (int i = 0; i < 500; ++i) big += "<item>x</item>";
  big += "</r>";
  const auto cut = snippet(big);
  // The source is 7,007 bytes (500 items of 14 and the 7 of the root tags); the cut keeps 2,000
  // and adds the three bytes of "…".
  EXPECT_EQ(cut.size(), 2000u + 3u);
  EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
  EXPECT_EQ(cut.substr(0, 2000), ("<r>" + std::string(big.substr(3))).substr(0, 2000));
  // A cut inside a character moves back to its start; exactly 2,000 bytes is cut too.
  EXPECT_EQ(cut_snippet(std::string(1999, 'a') + "\xC3\xA9"), std::string(1999, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(cut_snippet(std::string(2000, 'a')), std::string(2000, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(cut_snippet(std::string(1999, 'a')), std::string(1999, 'a'));
  // A long text is written only as far as the cut can see.
  const auto long_text = snippet("<a>" + std::string(100'000, 'x') + "</a>");
  // The opening tag takes 3 of the 2,000 bytes, which leaves 1,997 for the text.
  EXPECT_EQ(long_text, "<a>" + std::string(1997, 'x') + "\xE2\x80\xA6");
}

TEST(XmlPaths, LaidOut) {
  const struct {
    std::string_view text;
    bool first;
    bool last;
    std::string_view expected;
  } cases[] = {
      {"\n  word\n", true, true, "word"},
      {"\n  word\n", false, false, " word "},
      {"\n  word\n", true, false, "word "},
      {"two  words", true, true, "two  words"},
      {" \tword\t ", true, true, " \tword\t "},
      {"", true, true, ""},
      {"\n  ", false, false, " "},
      {"\n  ", true, false, ""},
      {"   ", true, true, "   "},
      {"a\n\nb", true, true, "a\n\nb"},
  };
  // The scratch string must live until the comparison is done, because the returned view may point
  // into it. Edge runs without a line feed stay as they are, even at the list's ends.
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(laid_out(c.text, c.first, c.last, scratch), c.expected) << c.text;
  }
  EXPECT_EQ(trimmed(" \n x y\t"), "x y");
  EXPECT_EQ(trimmed(" \n "), "");
}

}  // namespace
}  // namespace quorvel::comparison::xml
