/*
 * Checks the comment, link and part text functions on small handwritten XML samples, with exact
 * output including prefixes and order. One Word sample supplies the anchors for several tests, so
 * a change to its ranges alters expectations in each of them. The last test covers the reader of
 * hyperlink field codes, on which the link tests also depend.
 */
#include "formats/office/comments_links.hpp"

#include "formats/office/hyperlink_target.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(ShortenedAnchor, KeepsSixtyCharacters) {
  const std::string sixty(60, 'a');
  EXPECT_EQ(shortened_anchor(sixty), sixty);
  EXPECT_EQ(shortened_anchor(sixty + "b"), sixty + "\u2026");
  // The 60th character is the space, which is dropped before the ellipsis, leaving 59 letters.
  EXPECT_EQ(shortened_anchor(std::string(59, 'a') + " bc"), std::string(59, 'a') + "\u2026");
  // The first letter takes two bytes in UTF-8, so this is 61 bytes but 60 characters. A limit
  // counted in bytes would cut it.
  const std::string accented = "\u00e9" + std::string(59, 'x');
  EXPECT_EQ(shortened_anchor(accented), accented);
  EXPECT_EQ(shortened_anchor(accented + "y"), accented + "\u2026");
}

// Ranges 1 and 3 overlap and end in different paragraphs, and range 9 is never closed. "Read "
// comes before any range and "gone" is deleted text, so neither may show up in an anchor.
constexpr std::string_view commented_document =
    "<w:document><w:body><w:p><w:r><w:t xml:space=\"preserve\">Read </w:t></w:r><w:commentRangeStart w:id=\"1\"/>"
    "<w:commentRangeStart w:id=\"3\"/><w:r><w:t>the   offer</w:t></w:r><w:commentRangeEnd w:id=\"1\"/></w:p>"
    "<w:p><w:r><w:t>now &amp; later</w:t></w:r><w:r><w:delText>gone</w:delText></w:r><w:commentRangeEnd w:id=\"3\"/></w:p>"
    "<w:commentRangeStart w:id=\"9\"/><w:p><w:r><w:t>never closed</w:t></w:r></w:p></w:body></w:document>";

// Range 1 stops at "offer" while range 3 runs on over the paragraph end, which becomes a single
// space. Id 9 must be missing from the map.
TEST(WordCommentAnchors, CollectTheTextOfEachRange) {
  const AnchorMap anchors = word_comment_anchors(commented_document);
  EXPECT_EQ(anchors, (AnchorMap{{"1", "the offer"}, {"3", "the offer now & later"}}));
}

// With 2,000 ranges open over 2,000 paragraphs, a copy of the text for each range would mean four
// million appends. Only the last range is closed, so only it gets an entry.
TEST(WordCommentAnchors, ManyUnclosedRangesShareOneText) {
  std::string document = "<w:document><w:body>";
  for (int i = 0; i < 2000; ++i) document += "<w:commentRangeStart w:id=\"" + std::to_string(i) + "\"/>";
  for (int i = 0; i < 2000; ++i) document += "<w:p><w:r><w:t>paragraph text</w:t></w:r></w:p>";
  document += "<w:commentRangeEnd w:id=\"1999\"/></w:body></w:document>";
  const AnchorMap anchors = word_comment_anchors(document);
  ASSERT_EQ(anchors.size(), 1u);
  // Five repeats with spaces make 74 characters, already past the limit of 60, so they are cut to
  // the same anchor as the full text.
  EXPECT_EQ(anchors.at("1999"), shortened_anchor(std::string("paragraph text paragraph text paragraph text paragraph text paragraph text")));
}

// Ids 1 and 3 have anchors and ids 7 and 8 have none, which with and without an author covers all
// four prefix forms. The blank paragraph in comment 1 gives no line. Comment 9 holds only a space
// and 10 is self-closing, so neither appears, although 9 names an author.
TEST(WordCommentLines, PrefixTheFirstLineByAuthorAndAnchor) {
  const std::string_view comments =
      "<w:comments><w:comment w:id=\"1\" w:author=\" Ann \"><w:p><w:r><w:t>Please check.</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>  </w:t></w:r></w:p><w:p><w:r><w:t>Second line</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"3\"><w:p><w:r><w:t>No author</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"7\" w:author=\"Bo\"><w:p><w:r><w:t>No anchor</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"8\"><w:p><w:r><w:t>Bare</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"9\" w:author=\"Cy\"><w:p><w:r><w:t> </w:t></w:r></w:p></w:comment><w:comment w:id=\"10\"/></w:comments>";
  EXPECT_EQ(word_comment_lines(comments, word_comment_anchors(commented_document)),
            "[comment] Ann \u2013 \u201Cthe offer\u201D: Please check.\n[comment] Second line\n"
            "[comment] \u201Cthe offer now & later\u201D: No author\n[comment] Bo: No anchor\n[comment] Bare");
}

// "c1" marks text within one paragraph and gets an anchor. The unnamed comment has nothing to
// match. "c2" starts in one paragraph and ends in the next, so the XML between is not well formed
// by itself, and the comment is expected without an anchor. The date must not become a comment
// line.
TEST(OpenDocumentCommentLines, ReadAnnotationsWithTheirAnchors) {
  const std::string_view content =
      "<office:text><text:p>Start <office:annotation office:name=\"c1\"><dc:creator> Ann  Lee </dc:creator>"
      "<dc:date>2020-01-01</dc:date><text:p>First</text:p><text:p>Second</text:p></office:annotation>marked"
      " text<office:annotation-end office:name=\"c1\"/> rest<office:annotation><text:p>Loose</text:p></office:annotation>"
      "</text:p><text:p>x<office:annotation office:name=\"c2\"><text:p>Across</text:p></office:annotation>a</text:p>"
      "<text:p>b<office:annotation-end office:name=\"c2\"/></text:p></office:text>";
  EXPECT_EQ(opendocument_comment_lines(content),
            "[comment] Ann Lee \u2013 \u201Cmarked text\u201D: First\n[comment] Second\n[comment] Loose\n[comment] Across");
}

// "l1" is used twice but listed once, and the unknown id "none" falls back to its anchor. The
// second field's code is split over two runs with its quotes as references. The PAGE field adds
// nothing.
TEST(WordDocumentLinks, ListDistinctTargetsInOrder) {
  const std::string_view document =
      "<w:document><w:body><w:p><w:hyperlink r:id=\"l1\"><w:r><w:t>a</w:t></w:r></w:hyperlink>"
      "<w:hyperlink r:id=\"none\" w:anchor=\"Intro\"/><w:hyperlink r:id=\"l1\"/>"
      "<w:fldSimple w:instr=\" HYPERLINK &quot;http://simple/&quot; \"/>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPER</w:instrText></w:r>"
      "<w:r><w:instrText>LINK \\l &quot;Part2&quot;</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
      "<w:r><w:t>shown</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/><w:instrText>PAGE</w:instrText><w:fldChar w:fldCharType=\"end\"/></w:r>"
      "</w:p></w:body></w:document>";
  const std::unordered_map<std::string, std::string> targets{{"l1", "https://example.com/"}};
  EXPECT_EQ(word_document_links(document, targets),
            (std::vector<std::string>{"[link] https://example.com/", "[link] #Intro", "[link] http://simple/", "[link] #Part2"}));
}

TEST(OpenDocumentLinkLines, AreSortedAndDistinct) {
  EXPECT_EQ(opendocument_link_lines("<text:p><text:a xlink:href=\"http://b/\">b</text:a><text:a xlink:href=\"http://a/\"/>"
                                    "<text:a href=\"plain\"/><text:a xlink:href=\"\"/><text:a xlink:href=\"http://b/\"/></text:p>"),
            "[link] http://a/\n[link] http://b/");
}

TEST(PartText, MovesDescriptionsOutAndReadsCommentsAndStyles) {
  std::vector<std::string> alt_texts;
  // Serves only as the source of anchors for the comments part; the text to read is passed to each
  // call separately.
  const PartList parts{{"word/document.xml", std::string(commented_document)}};
  EXPECT_EQ(part_text("word/document.xml",
                      "<w:p><w:r><w:t>a</w:t><w:drawing><wp:docPr descr=\"pic\"/></w:drawing></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>",
                      parts, alt_texts),
            "a\nb");
  // The description leaves the returned text without a blank line in its place, and goes to the
  // list with its prefix still on.
  EXPECT_EQ(alt_texts, std::vector<std::string>{"[alt text] pic"});
  EXPECT_EQ(part_text("word/comments.xml", "<w:comments><w:comment w:id=\"1\"><w:p><w:r><w:t>c</w:t></w:r></w:p></w:comment></w:comments>",
                      parts, alt_texts),
            "[comment] \u201Cthe offer\u201D: c");
  // The page layout's "x" lies outside the header and footer elements and is left out.
  EXPECT_EQ(part_text("styles.xml", "<s><style:page-layout>x</style:page-layout><style:footer><text:p>F</text:p></style:footer></s>", parts,
                      alt_texts),
            "F");
}

TEST(HyperlinkTarget, ReadsHyperlinkFieldCodes) {
  struct Case {
    std::string_view code;
    std::optional<std::string> target;
  };
  // A quoted target may hold spaces, while a bare one ends at the first space. `\l` gives a
  // bookmark with "#" in front, and a tooltip alone gives no target. An unclosed quote reads to
  // the end of the code. The keyword is matched with its case, so "hyperlink" gives none.
  const Case cases[] = {
      {" HYPERLINK \"http://a/b c\" \\o \"tip\"", "http://a/b c"},
      {"HYPERLINK http://plain/ more", "http://plain/"},
      {"HYPERLINK \\l \"Bookmark\"", "#Bookmark"},
      {"HYPERLINK \\l Mark", "#Mark"},
      {"HYPERLINK \\o \"tip\"", std::nullopt},
      {"HYPERLINK \"\"", std::nullopt},
      {"HYPERLINK \"unclosed", "unclosed"},
      {"HYPERLINK   ", std::nullopt},
      {"hyperlink \"x\"", std::nullopt},
      {"PAGE", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(word97::hyperlink_target(c.code), c.target) << c.code;
}

}  // namespace
}  // namespace quorvel::comparison::document
