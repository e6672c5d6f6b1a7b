/*
 * Checks the package-level steps on small inputs: turning targets into part names, sorting parts,
 * dropping unused headers and footers, ordering slides, and finding the main part with its
 * relationships. The list steps run on hand-built part lists whose texts are short XML strings.
 * The last two tests write a real zip into a scratch folder and open it, so lookups go through the
 * archive as well. Expected lists are compared in full, so a wrong order fails as surely as a
 * missing part.
 */
#include "formats/office/package.hpp"

#include "formats/archive/zip/archive.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

// A target is joined to the base folder and then tidied: "." and empty segments vanish and ".."
// drops one folder. "ppt/slides" with "../media/image1.png" gives "ppt/media/image1.png".
TEST(ResolvePartPath, ResolvesTargetsAgainstTheFolder) {
  struct Case {
    std::string_view base, target, part;
  };
  // The edge rows: a leading slash ignores the base, a ".." above the root is dropped, and a web
  // address gets no special treatment here, so its double slash collapses like any other.
  const Case cases[] = {
      {"ppt/slides", "../media/image1.png", "ppt/media/image1.png"},
      {"word", "/word/header1.xml", "word/header1.xml"},
      {"a", "../../b", "b"},
      {"word", "./x//y.xml", "word/x/y.xml"},
      {"", "a.xml", "a.xml"},
      {"word", "http://example.com//x", "word/http:/example.com/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_part_path(c.base, c.target), c.part) << c.target;
}

// Keys are tuples and compare by group first, then number, then name.
TEST(OfficePartSortKey, GroupsByFormatThenNumbersThenNames) {
  EXPECT_EQ(office_part_sort_key("word/document.xml", "docx"), (PartSortKey{0, 0, "word/document.xml"}));
  EXPECT_EQ(office_part_sort_key("word/header2.xml", "docx"), (PartSortKey{1, 2, "word/header2.xml"}));
  EXPECT_EQ(office_part_sort_key("word/footer3.xml", "docx"), (PartSortKey{2, 3, "word/footer3.xml"}));
  EXPECT_EQ(std::get<0>(office_part_sort_key("word/footnotes.xml", "docx")), 3);
  EXPECT_EQ(std::get<0>(office_part_sort_key("word/endnotes.xml", "docx")), 4);
  EXPECT_EQ(std::get<0>(office_part_sort_key("word/comments.xml", "docx")), 5);
  // The group depends on the format too: the same footnotes part is in group 3 for docx and group
  // 1 for odt.
  EXPECT_EQ(std::get<0>(office_part_sort_key("word/footnotes.xml", "odt")), 1);
  EXPECT_EQ(std::get<0>(office_part_sort_key("content.xml", "odt")), 0);
  EXPECT_EQ(std::get<0>(office_part_sort_key("xl/sharedStrings.xml", "xlsx")), 0);
  // 99999999999 does not fit in 32 bits and counts as 0, while 4294967295, the largest value that
  // fits, is kept.
  EXPECT_EQ(std::get<1>(office_part_sort_key("xl/worksheets/sheet99999999999.xml", "xlsx")), 0u);
  EXPECT_EQ(std::get<1>(office_part_sort_key("xl/worksheets/sheet4294967295.xml", "xlsx")), 4294967295u);
  // Numbers compare as numbers, so 2 comes before 10; by name alone "header10" would come first.
  EXPECT_LT(office_part_sort_key("word/header2.xml", "docx"), office_part_sort_key("word/header10.xml", "docx"));
  EXPECT_LT(office_part_sort_key("ppt/presentation.xml", "pptx"), office_part_sort_key("ppt/slides/slide1.xml", "pptx"));
}

// The targets of h1 and f1 are relative to "word", while that of h2 starts at the root, so both
// spellings must lead to the same kind of part name.
constexpr std::string_view header_relationships =
    "<Relationships><Relationship Id=\"h1\" Type=\"x/header\" Target=\"header1.xml\"/>"
    "<Relationship Id=\"h2\" Type=\"x/header\" Target=\"/word/header2.xml\"/>"
    "<Relationship Id=\"f1\" Type=\"x/footer\" Target=\"footer1.xml\"/></Relationships>";

// Seven parts, with the given text as the document. "word/headings.xml" and "word/footnotes.xml"
// begin much like headers and footers but are neither, so a looser name match would show up as a
// lost part.
PartList word_parts(std::string_view document) {
  return {{"word/document.xml", std::string(document)}, {"word/header1.xml", "h1"}, {"word/header2.xml", "h2"},
          {"word/header.xml", "h"},                      {"word/footer1.xml", "f1"}, {"word/headings.xml", "x"},
          {"word/footnotes.xml", "n"}};
}

std::vector<std::string> part_names(const PartList& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.push_back(part.first);
  return out;
}

TEST(RetainNamedHeaders, KeepsTheHeadersAndFootersTheDocumentUses) {
  // The document refers to h2 and f1. "header1.xml" goes because its relationship is not used, and
  // "header.xml" because it has no relationship at all.
  PartList parts = word_parts("<w:sectPr><w:headerReference r:id=\"h2\"/><w:footerReference r:id=\"f1\"/></w:sectPr>");
  retain_named_headers(parts, std::string(header_relationships));
  EXPECT_EQ(part_names(parts), (std::vector<std::string>{"word/document.xml", "word/header2.xml", "word/footer1.xml",
                                                    "word/headings.xml", "word/footnotes.xml"}));

  // With relationships but no references, the three headers and the footer go and the other three
  // parts stay.
  PartList unused = word_parts("<w:body/>");
  retain_named_headers(unused, std::string(header_relationships));
  EXPECT_EQ(part_names(unused), (std::vector<std::string>{"word/document.xml", "word/headings.xml", "word/footnotes.xml"}));

  // Without relationships nothing can be matched to a reference, so the list keeps its seven
  // parts.
  PartList without_relationships = word_parts("<w:body/>");
  retain_named_headers(without_relationships, std::nullopt);
  EXPECT_EQ(without_relationships.size(), 7u);
}

TEST(OrderSlidesAsPresented, FollowsTheSlideList) {
  // The slide list names b, then an entry without a relationship identifier, then a. The middle
  // entry has to be passed over without disturbing the others.
  PartList parts{{"ppt/presentation.xml",
                  "<p:presentation><p:sldIdLst><p:sldId id=\"1\" r:id=\"b\"/><p:sldId id=\"2\"/><p:sldId r:id=\"a\"/></p:sldIdLst></p:presentation>"},
                 {"ppt/slides/slide1.xml", ""},
                 {"ppt/slides/slide2.xml", ""},
                 {"ppt/slides/slide3.xml", ""}};
  // b leads to slide 3 and a to slide 1, which gives the order 3, 1. Slide 2 has a relationship
  // without an identifier, so no entry can name it, and it follows the listed slides.
  order_slides_as_presented(parts, std::string("<Relationships><Relationship Id=\"a\" Target=\"slides/slide1.xml\"/>"
                                               "<Relationship Id=\"b\" Target=\"././slides/slide3.xml\"/>"
                                               "<Relationship Target=\"slides/slide2.xml\"/></Relationships>"));
  EXPECT_EQ(part_names(parts), (std::vector<std::string>{"ppt/slides/slide3.xml", "ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}));

  // Without relationships the slides keep the order they came in, 2 before 1, but the presentation
  // part is still taken out.
  PartList alone{{"ppt/slides/slide2.xml", ""}, {"ppt/presentation.xml", ""}, {"ppt/slides/slide1.xml", ""}};
  order_slides_as_presented(alone, std::nullopt);
  EXPECT_EQ(part_names(alone), (std::vector<std::string>{"ppt/slides/slide2.xml", "ppt/slides/slide1.xml"}));
}

TEST(OfficePackageRelationships, FindTheMainPartAndAPartsRelationships) {
  file_io::ScratchFolder folder;
  const auto path = folder.write(
      "a.docx",
      zip::zip_bytes({{"_rels/.rels",
                       "<Relationships><Relationship Id=\"x\" Type=\"a/thumbnail\" Target=\"t.png\"/>"
                       "<Relationship Id=\"r\" Type=\"b/officeDocument\" Target=\"/word/document2.xml\"/></Relationships>",
                       true},
                      {"WORD/Document2.xml", "<w:document/>", false},
                      {"word/_rels/document2.xml.rels",
                       "<Relationships><Relationship Id=\"l\" Type=\"h\" Target=\"http://a//b\" TargetMode=\"EXTERNAL\"/>"
                       "<Relationship Id=\"i\" Type=\"i\" Target=\"../media//i.png\"/><Relationship Id=\"n\" Target=\"x\"/></Relationships>",
                       false}}));
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive);
  auto main = office_main_part(*archive);
  ASSERT_TRUE(main);
  // The result takes the target's spelling, not the entry's.
  EXPECT_EQ(*main, "word/document2.xml");
  const Relationships relationships = part_relationships(*archive, "word/document2.xml");
  // The relationship n has no type and is left out, so two of the three remain.
  EXPECT_EQ(relationships.size(), 2u);
  // An external target stays as written, double slash included, and its mode is recognized in
  // capitals. The internal one below is resolved from "word" to "media/i.png".
  EXPECT_EQ(relationships.at("l"), (std::pair<std::string, std::string>{"h", "http://a//b"}));
  EXPECT_EQ(relationships.at("i"), (std::pair<std::string, std::string>{"i", "media/i.png"}));
  // A part without a relationships entry gives an empty map, not an error.
  EXPECT_TRUE(part_relationships(*archive, "word/other.xml").empty());
  EXPECT_EQ(zip_text(*archive, "missing.xml"), std::nullopt);
}

// The target resolves to "word/main.xml", which the archive does not hold. The call still
// succeeds, with no part as its value; an error is kept for a failed read.
TEST(OfficePackageRelationships, AMainPartNamingNoEntryIsNone) {
  file_io::ScratchFolder folder;
  const auto path = folder.write(
      "a.docx", zip::zip_bytes({{"_rels/.rels", "<Relationships><Relationship Type=\"x/officeDocument\" Target=\"./word/main.xml\"/></Relationships>", false}}));
  auto archive = zip::Archive::open(path);
  ASSERT_TRUE(archive);
  auto main = office_main_part(*archive);
  ASSERT_TRUE(main);
  EXPECT_EQ(*main, std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::document
