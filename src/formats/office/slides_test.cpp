/*
 * Tests the slide readers on small handwritten XML strings, with no files involved. The first two
 * tests cover the helpers for comment starts and relationship targets; the other two run a
 * PowerPoint slide with its side parts and an OpenDocument presentation through to the final text.
 * Those two compare whole strings, so the order of the lines is pinned as well as their content.
 */
#include "formats/office/slides.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(SlideComments, FindsBothCommentFormsByHand) {
  struct Case {
    std::string text;
    std::optional<std::size_t> begin;
    std::string prefix;
  };
  // Offsets count from the start of the text: "<p:cmLst>" is 9 characters long, so the comment
  // begins at 9. The list and author elements must not match, a slash does not end the name, and a
  // hyphen is not allowed in a prefix.
  const Case cases[] = {
      {"<p:cmLst><p:cm authorId=\"0\">", 9, "p:"},
      {"<root><cm>", 6, ""},
      {"<p188:cm\nid=\"1\">", 0, "p188:"},
      {"<x:cm\xC2\xA0id=\"1\">", 0, "x:"},
      {"<p:cmAuthorLst><cmx>", std::nullopt, ""},
      {"<cm/>", std::nullopt, ""},
      {"<a-b:cm>", std::nullopt, ""},
      {"<cm", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto found = slide_comments::find_comment(c.text, 0);
    // ASSERT rather than EXPECT, because the lines below read through both optionals and must not
    // run when only one has a value.
    ASSERT_EQ(found.has_value(), c.begin.has_value()) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->begin, *c.begin) << c.text;
    EXPECT_EQ(found->prefix, c.prefix) << c.text;
  }
}

TEST(SlideTargets, ResolveAgainstTheSlidesFolder) {
  EXPECT_EQ(resolve_slide_target("../notesSlides/notesSlide2.xml"), "ppt/notesSlides/notesSlide2.xml");
  EXPECT_EQ(resolve_slide_target("../media/image4.png"), "ppt/media/image4.png");
  EXPECT_EQ(resolve_slide_target("/ppt/comments/comment1.xml"), "ppt/comments/comment1.xml");
  // Both replacements of "/./" happen here: "ppt/slides/./a/./b.xml" loses the one after the
  // folder and the one after "a".
  EXPECT_EQ(resolve_slide_target("./a/./b.xml"), "ppt/slides/a/b.xml");
}

// Builds a relationship part. The types get a made-up address in front, which shows that only
// their ending matters. Values are inserted without escaping, so they must hold no quotes or
// ampersands.
std::string rels(std::initializer_list<std::pair<std::string, std::string>> relationships) {
  std::string out = "<Relationships>";
  int id = 1;
  for (const auto& [type, target] : relationships)
    out += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"http://x/" + type + "\" Target=\"" + target + "\"/>";
  return out + "</Relationships>";
}

TEST(PowerPointSlides, ReadTextNotesCommentsLinksAndPictures) {
  // The side parts hold decoys as well: the slide image and slide number placeholders must stay
  // out of the notes, so the "4" is not expected below. The repeated link and the repeated picture
  // must each appear once, and missing.png has no picture line to place.
  const std::unordered_map<std::string, std::string> side{
      {"ppt/slides/_rels/slide1.xml.rels",
       rels({{"notesSlide", "../notesSlides/notesSlide1.xml"}, {"comments", "../comments/comment1.xml"},
             {"comments", "../comments/modern1.xml"}, {"hyperlink", "https://b.example"},
             {"hyperlink", "https://a.example"}, {"hyperlink", "https://b.example"}, {"image", "../media/image2.png"},
             {"image", "../media/image2.png"}, {"image", "../media/missing.png"}})},
      {"ppt/notesSlides/notesSlide1.xml",
       "<p:notes><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr></p:sp>"
       "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>First "
       "note</a:t></a:r></a:p><a:p><a:r><a:t>Second</a:t></a:r></a:p></p:txBody></p:sp>"
       "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>4</a:t></a:r>"
       "</a:p></p:txBody></p:sp></p:notes>"},
      {"ppt/comments/comment1.xml",
       "<p:cmLst><p:cm authorId=\"0\"><p:text>Check\n  this</p:text></p:cm><p:cm><p:text>Two</p:text></p:cm></p:cmLst>"},
      {"ppt/comments/modern1.xml", "<p188:cmLst><p188:cm id=\"x\"><p188:txBody><a:p><a:r><a:t>Modern</a:t></a:r></a:p>"
                                   "</p188:txBody></p188:cm></p188:cmLst>"},
  };
  // Sorted, as powerpoint_slide_text requires of its picture lines.
  const std::vector<std::string> images{"[image] media/image1.png 111111111111", "[image] media/image2.png 222222222222"};
  std::unordered_set<std::string> placed;
  const std::string xml = "<p:sld show=\"0\"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Title</a:t></a:r></a:p>"
                          "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  EXPECT_EQ(powerpoint_slide_text("ppt/slides/slide1.xml", xml, side, images, placed),
            "[slide]\n[hidden slide]\nTitle\n[notes] First note\n[notes] Second\n[comment] Check this\n[comment] Two\n"
            "[comment] Modern\n[link] https://a.example\n[link] https://b.example\n[image] media/image2.png 222222222222");
  // Only the picture the slide refers to is recorded; image1 appears in no relationship and stays
  // out.
  EXPECT_EQ(placed, (std::unordered_set<std::string>{images[1]}));
  // These three slides have no relationship part, so they come out as headings alone. The last two
  // also pin that another namespace prefix or single quotes do not mark a slide as hidden.
  EXPECT_EQ(powerpoint_slide_text("ppt/slides/slide2.xml", "<p:sld show=\"1\"/>", side, images, placed), "[slide]");
  EXPECT_EQ(powerpoint_slide_text("ppt/slides/slide3.xml", "<x:sld show=\"0\"/>", side, images, placed), "[slide]");
  EXPECT_EQ(powerpoint_slide_text("ppt/slides/slide4.xml", "<p:sld show='0'/>", side, images, placed), "[slide]");
}

TEST(OpenDocumentSlides, ReadHiddenPagesAndNotes) {
  // The four pages cover a visible style with text on both sides of its notes, a style that hides,
  // an empty tag hidden by its own attribute, and a page with an end tag but no content.
  const std::string xml =
      "<office:document-content><office:automatic-styles>"
      "<style:style style:name=\"dp2\"><style:drawing-page-properties presentation:visibility=\"hidden\"/></style:style>"
      "<style:style style:name=\"dp1\"><style:drawing-page-properties/></style:style></office:automatic-styles>"
      "<office:body><office:presentation>"
      "<draw:page draw:style-name=\"dp1\"><draw:frame><draw:text-box><text:p>One</text:p></draw:text-box></draw:frame>"
      "<presentation:notes><draw:frame><draw:text-box><text:p>Say it</text:p><text:p>twice</text:p></draw:text-box>"
      "</draw:frame></presentation:notes><draw:frame><text:p>After notes</text:p></draw:frame></draw:page>"
      "<draw:page draw:style-name=\"dp2\"><text:p>Hidden</text:p></draw:page>"
      "<draw:page presentation:visibility=\"hidden\"/>"
      "<draw:page draw:style-name=\"dp1\"></draw:page>"
      "</office:presentation></office:body></office:document-content>";
  // "After notes" comes before the notes lines although it follows them in the XML.
  EXPECT_EQ(extract_opendocument_slides(xml),
            "[slide]\nOne\nAfter notes\n[notes] Say it\n[notes] twice\n[slide]\n[hidden slide]\nHidden\n[slide]\n"
            "[hidden slide]\n[slide]");
  // The page is never closed, so its text is dropped instead of being given as a partial slide.
  EXPECT_EQ(extract_opendocument_slides("<draw:page><text:p>cut"), "");
}

}  // namespace
}  // namespace quorvel::comparison::document
