/*
 * Checks the XML helpers on short parts written out in the tests, from single references up to
 * whole text extraction. Most tests run a table of cases through one function and print the input
 * or its label when a case fails. Several cases pin down what happens on malformed input, which
 * differs between functions: text extraction gives nothing, while the attribute lists keep what
 * came first.
 */
#include "formats/office/xml_text.hpp"

#include <array>

namespace quorvel::comparison::document {
namespace {

// The refused cases cover a capital X, a surrogate, a number just past the last code point, one
// too long to hold, missing digits, a stray letter, a sign and names that are not predefined.
// "#x10FFFF" is the highest number accepted.
TEST(DecodeXmlReference, ReadsPredefinedAndNumericReferencesStrictly) {
  struct Case {
    std::string_view name;
    std::optional<char32_t> character;
  };
  const Case cases[] = {
      {"lt", U'<'},       {"amp", U'&'},     {"apos", U'\''},   {"#65", U'A'},     {"#x41", U'A'},
      {"#x0041", U'A'},   {"#x4a", U'J'},    {"#X41", {}},      {"#xD800", {}},    {"#x110000", {}},
      {"#99999999999", {}}, {"#", {}},        {"#x", {}},        {"#12a", {}},      {"nbsp", {}},
      {"a", {}},          {"#+65", {}},      {"#x10FFFF", U'\U0010FFFF'},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_xml_reference(c.name), c.character) << c.name;
}

// Plain text, an empty part and a lone comment are read to the end without an error but never show
// a tag, so they get the other reason. Unclosed or mismatched elements, a bare ampersand and an
// open quote all count as malformed.
TEST(XmlError, SaysWhyAPartCannotBeRead) {
  struct Case {
    std::string_view part;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {"<a><b/></a>", {}},
      {"<?xml version=\"1.0\"?><!-- c --><a>text</a>", {}},
      {"just text", "it holds no XML"},
      {"", "it holds no XML"},
      {"<!-- only a comment -->", "it holds no XML"},
      {"<a><b>", "its XML is cut short or malformed"},
      {"<a></b>", "its XML is cut short or malformed"},
      {"<a>x & y</a>", "its XML is cut short or malformed"},
      {"<a attr=\"x></a>", "its XML is cut short or malformed"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_error(c.part), c.reason) << c.part;
}

// Expected texts depend on whether a part has "t" elements: with them, the indentation between
// elements disappears; without them, all text counts and only its white space is tidied.
TEST(ExtractXmlText, GivesTheLinesOfEachShapeOfPart) {
  struct Case {
    std::string_view what;
    std::string_view part;
    std::string_view text;
  };
  // The two picture cases differ only in what stands before the picture. With a blank line its
  // descriptions come out at once, above "caption"; after "text" the description waits for the
  // paragraph's end. In the reference case, "&#X43;" and "&nbsp;" add nothing.
  const Case cases[] = {
      {"runs only in a Word body",
       "<w:document><w:body>\n  <w:p>\n    <w:r><w:t>One </w:t></w:r><w:r><w:t>two</w:t></w:r>\n  </w:p>\n  <w:p><w:r><w:t>Three</w:t></w:r></w:p></w:body></w:document>",
       "One two\nThree"},
      {"all text without runs, white space tidied",
       "<office:text><text:p>  a\n  b  </text:p><text:h>Title</text:h></office:text>", "a b\nTitle"},
      {"space elements give one space each, breaks do not end the line",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r></w:p>", "a b c d"},
      {"a repeated space is one space",
       "<text:p>a<text:s text:c=\"5\"/>b<text:line-break/>c<text:tab/>d</text:p>", "a b c d"},
      {"table cells", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>y</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       "x\ny"},
      {"left-out families, however deep",
       "<w:p><w:r><w:t>keep</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:instrText>HYPERLINK x</w:instrText></w:r>"
       "<mc:AlternateContent><mc:Choice><w:r><w:t> chosen</w:t></w:r></mc:Choice><mc:Fallback><w:r><w:t>fallback</w:t></w:r></mc:Fallback></mc:AlternateContent></w:p>",
       "keep chosen"},
      {"tracked changes and annotations of OpenDocument",
       "<office:text><text:tracked-changes><text:p>old</text:p></text:tracked-changes><text:p>a<office:annotation><text:p>note</text:p></office:annotation>b</text:p></office:text>",
       "ab"},
      {"a no-break hyphen", "<w:p><w:r><w:t>a</w:t><w:noBreakHyphen/><w:t>b</w:t></w:r></w:p>", "a-b"},
      {"references one level deep", "<text:p>A&amp;lt;B&#65;&#x42;&#X43;&nbsp;</text:p>", "A&lt;BAB"},
      {"a footnote after all other lines",
       "<office:text><text:p>before<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>the note</text:p></text:note-body></text:note> after</text:p><text:p>next</text:p></office:text>",
       "before after\nnext\nthe note"},
      {"a picture before its paragraph's text",
       "<w:p><w:r><w:drawing><wp:docPr id=\"1\" title=\"T\" descr=\" a  picture \"/></w:drawing></w:r><w:r><w:t>caption</w:t></w:r></w:p><w:p><w:r><w:t>next</w:t></w:r></w:p>",
       "[alt text] T\n[alt text] a picture\ncaption\nnext"},
      {"a picture inside text comes after its paragraph",
       "<w:p><w:r><w:t>text</w:t></w:r><w:r><w:drawing><wp:docPr descr=\"D\"/></w:drawing></w:r><w:r><w:t> more</w:t></w:r></w:p>",
       "text more\n[alt text] D"},
      {"a blank description gives no line", "<w:p><w:r><w:drawing><pic:cNvPr descr=\"   \"/></w:drawing><w:t>x</w:t></w:r></w:p>", "x"},
      {"svg descriptions", "<draw:frame><svg:title>T <b>bold</b></svg:title><svg:desc>D</svg:desc></draw:frame><text:p>after</text:p>",
       "[alt text] T bold\n[alt text] D\nafter"},
      {"a parser error discards everything", "<w:p><w:r><w:t>text</w:t></w:r></w:p><w:p>", ""},
      {"not XML", "plain words", "plain words"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_xml_text_within(c.part), c.text) << c.what;
}

TEST(ExtractXmlText, TakesOnlyTheWithinElementsOfAStylesPart) {
  // These are local names, so they match "style:header" and "style:footer" whatever the prefix.
  constexpr std::array<std::string_view, 2> within{"header", "footer"};
  const std::string_view part =
      "<office:document-styles><style:page-layout><text:p>layout</text:p></style:page-layout><style:master-page>"
      "<style:header><text:p>Top</text:p><text:p>line</text:p></style:header><style:footer>Bottom</style:footer></style:master-page></office:document-styles>";
  // "layout" lies outside both elements and is left out. "Bottom" has no paragraph, so the
  // footer's own end tag ends its line.
  EXPECT_EQ(extract_xml_text_within(part, within), "Top\nline\nBottom");
}

TEST(XmlAttributes, FindValuesByLocalName) {
  // The element name comes first, as in the content of a tag event.
  const std::string_view tag = "w:hyperlink r:id=\"rId1\" w:tooltip=\"a &amp; b\"";
  EXPECT_EQ(local_attribute(tag, "id"), "rId1");
  EXPECT_EQ(local_attribute(tag, "tooltip"), "a & b");
  // Same attribute as the line before, but with its reference left as written.
  EXPECT_EQ(xml_attribute_by_local_name(tag, "tooltip"), "a &amp; b");
  EXPECT_EQ(local_attribute(tag, "anchor"), std::nullopt);

  // Matching by local name takes "r:Relationship" and passes over "Other". The unfinished tag at
  // the end is a parser error, which must not lose the two lists before it.
  const auto lists = xml_elements_attributes(
      "<Relationships><Relationship Id=\"a\" Target=\"x&#9;y\"/><Other Id=\"b\"/><r:Relationship Id=\"c\"></r:Relationship><bad", "Relationship");
  // An assertion that stops the test, because the lines below index into the list.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (XmlAttributeList{{"Id", "a"}, {"Target", "x\ty"}}));  // a reference keeps its tab
  EXPECT_EQ(lists[1], (XmlAttributeList{{"Id", "c"}}));
}

TEST(HasRunElements, LooksForAStartTagNamedT) {
  EXPECT_TRUE(has_run_elements("<w:p><w:t>x</w:t></w:p>"));
  // An empty-element "t" can hold no text, so it does not make a part one with runs.
  EXPECT_FALSE(has_run_elements("<w:p><w:t/></w:p>"));
  // The mismatched end tag stops the reader before it gets to the "t".
  EXPECT_FALSE(has_run_elements("<a></b><t>x</t>"));
}

}  // namespace
}  // namespace quorvel::comparison::document
