/*
 * Runs Office extraction end to end on small packages built in memory, and pins the exact text,
 * notes and messages that come out. Cases pass a list of members to a helper that writes them as a
 * ZIP into a scratch folder and extracts that path. A second helper turns the outcome into one
 * string, so successes and refusals can be compared alike. Two tests stand apart: one writes raw
 * bytes that are no ZIP, and one calls the tracked-change check directly on part lists.
 */
#include "formats/office/office_package.hpp"

#include <atomic>

#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using zip::TestMember;

// The defaults suit a plain Word package that is not cancelled, so most cases pass just their
// members. A null `cancelled` makes an empty std::function, which extraction has to accept without
// calling it.
std::expected<ExtractedDocument, errors::AppError> office_extract(const std::vector<TestMember>& members,
                                                           std::string_view extension = "docx",
                                                           const CancelCheck& cancelled = nullptr) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("package", zip::zip_bytes(members));
  return extract_office_cancellable(path, extension, cancelled);
}

// Success becomes "(read)", so a package that is wrongly accepted shows up as a text mismatch
// against the expected message instead of an access to a missing error.
std::string office_message(const std::expected<ExtractedDocument, errors::AppError>& result) {
  return result ? std::string("(read)") : result.error().message();
}

constexpr std::string_view word_body = "<w:document><w:body><w:p><w:r><w:t>Body</w:t></w:r></w:p></w:body></w:document>";

// The members are stored out of reading order on purpose: comments before footnotes, header2
// before header1, image2 before image1. The expected text can therefore come out right only if the
// parts are sorted and selected, not taken as stored.
TEST(ExtractOffice, ReadsAWordDocumentInReadingOrder) {
  const auto document = office_extract(
      {{"word/document.xml",
        "<w:document><w:body><w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t xml:space=\"preserve\">Body </w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
        "<w:hyperlink r:id=\"rL\"><w:r><w:t>link</w:t></w:r></w:hyperlink><w:r><w:drawing><wp:docPr descr=\"Logo\"/></w:drawing></w:r>"
        "</w:p><w:sectPr><w:headerReference r:id=\"rH\"/></w:sectPr></w:body></w:document>",
        true},
       {"word/comments.xml", "<w:comments><w:comment w:id=\"0\" w:author=\"Ann\"><w:p><w:r><w:t>Why?</w:t></w:r></w:p></w:comment></w:comments>", false},
       {"word/footnotes.xml", "<w:footnotes><w:footnote><w:p><w:r><w:t>Note</w:t></w:r></w:p></w:footnote></w:footnotes>", false},
       {"word/header2.xml", "<w:hdr><w:p><w:r><w:t>Unused header</w:t></w:r></w:p></w:hdr>", false},
       {"word/header1.xml", "<w:hdr><w:p><w:r><w:ins><w:t>Header</w:t></w:ins></w:r></w:p></w:hdr>", false},
       {"word/media/image2.png", "two", false},
       {"word/media/image1.png", "one", true},
       {"word/_rels/document.xml.rels",
        "<Relationships><Relationship Id=\"rH\" Type=\"x/header\" Target=\"header1.xml\"/>"
        "<Relationship Id=\"rL\" Type=\"x/hyperlink\" Target=\"https://example.com/\" TargetMode=\"External\"/></Relationships>",
        false},
       {"word/styles.xml", "<w:styles><w:style w:styleId=\"S\"/></w:styles>", false}});
  ASSERT_TRUE(document) << office_message(document);
  EXPECT_EQ(document->format_label, "DOCX");
  // header2 is absent because no headerReference leads to it, while header1 is reached through rH.
  // The comment quotes the text between its range marks, with the trailing space of "Body " gone.
  // The link's text stays in the body and its target follows on a line of its own.
  EXPECT_EQ(document->text,
            "Body link\nHeader\nNote\n[comment] Ann \u2013 \u201CBody\u201D: Why?\n"
            "[image] media/image1.png 7692c3ad3540\n[image] media/image2.png 3fc4ccfe7458\n"
            "[link] https://example.com/\n[alt text] Logo");
  // The second note comes from the w:ins in header1, the one tracked change in this package, so
  // markers outside the main body count too.
  EXPECT_EQ(document->notes,
            (std::vector<std::string>{"Document comparison uses extracted text; layout and styling are not compared",
                                      "The document has tracked changes, which are read as accepted: inserted text is compared, and deleted text is not"}));
}

// Both candidate bodies exist, and the usual name holds "Old". Reading "Body" shows that the
// officeDocument relationship wins over the customary word/document.xml and that the other body
// adds nothing.
TEST(ExtractOffice, ReadsTheMainPartThatTheRelationshipsName) {
  const auto document = office_extract({{"_rels/.rels", "<Relationships><Relationship Type=\"x/officeDocument\" Target=\"word/document2.xml\"/></Relationships>", false},
                                 {"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>Old</w:t></w:r></w:p></w:body></w:document>", false},
                                 {"word/document2.xml", std::string(word_body), false}},
                                "docm");
  ASSERT_TRUE(document) << office_message(document);
  EXPECT_EQ(document->text, "Body");
  EXPECT_EQ(document->format_label, "DOCM");
}

// styles.xml is stored ahead of content.xml, yet its footer must follow the body. The annotation
// sits inside the paragraph, so its author and text have to be lifted out, leaving "Text b" whole
// and "Hm" on the comment line.
TEST(ExtractOffice, ReadsAnOpenDocumentText) {
  const auto document = office_extract(
      {{"mimetype", "application/vnd.oasis.opendocument.text", false},
       {"styles.xml", "<office:document-styles><style:master-page><style:footer><text:p>Foot</text:p></style:footer></style:master-page></office:document-styles>", false},
       {"content.xml",
        "<office:text><text:p>Text <text:a xlink:href=\"http://b/\">b</text:a><office:annotation><dc:creator>Bo</dc:creator><text:p>Hm</text:p></office:annotation></text:p>"
        "<draw:frame><svg:desc>Chart</svg:desc></draw:frame></office:text>",
        false}},
      "odt");
  ASSERT_TRUE(document) << office_message(document);
  EXPECT_EQ(document->text, "Text b\nFoot\n[comment] Bo: Hm\n[link] http://b/\n[alt text] Chart");
}

TEST(ExtractOffice, RefusesWhatItCannotRead) {
  struct Case {
    std::string_view what;
    std::vector<TestMember> members;
    std::string_view extension;
    std::string_view message;
  };
  // The messages carry the extension twice, in capitals as the label and as given after the dot,
  // which the docm case tells apart from docx. The damaged header3 is named by no relationship and
  // still fails the read: parts are checked before unused headers are dropped.
  const Case cases[] = {
      {"no content part", {{"word/header1.xml", "<w:hdr/>", false}}, "docx",
       "DOCX document has no document content part; it may be another kind of file named .docx"},
      {"no content part of a docm", {{"other.txt", "x", false}}, "docm",
       "DOCM document has no document content part; it may be another kind of file named .docm"},
      {"a damaged unused header",
       {{"word/document.xml", std::string(word_body), false}, {"word/header3.xml", "<w:hdr>", false},
        {"word/_rels/document.xml.rels", "<Relationships/>", false}},
       "docx", "DOCX document part word/header3.xml is damaged: its XML is cut short or malformed"},
      {"a part without XML", {{"content.xml", "just words", false}}, "odt", "ODT document part content.xml is damaged: it holds no XML"},
      // The text of an entity would be dropped, so that "pay &amount; dollars" read alike whatever
      // the amount.
      {"a word body declaring an entity",
       {{"word/document.xml",
         "<!DOCTYPE w:document [<!ENTITY amount \"100\">]><w:document><w:body><w:p><w:r><w:t>pay &amount; "
         "dollars</w:t></w:r></w:p></w:body></w:document>",
         false}},
       "docx", "DOCX document part word/document.xml declares entities in a document type; such entities are not read, for safety"},
      {"an open document text declaring an entity",
       {{"mimetype", "application/vnd.oasis.opendocument.text", false},
        {"content.xml", "<!DOCTYPE office:document-content [<!ENTITY amount \"900\">]><office:text><text:p>pay &amount; dollars</text:p></office:text>",
         false}},
       "odt", "ODT document part content.xml declares entities in a document type; such entities are not read, for safety"},
      {"styles that are not UTF-8", {{"word/document.xml", std::string(word_body), false}, {"word/styles.xml", "<a>\xff</a>", false}}, "docx",
       "The selected source could not be read"},
  };
  // Each case is expected to fail, so "(read)" matches none of the messages; `what` names the case
  // when one does not match.
  for (const Case& c : cases) EXPECT_EQ(office_message(office_extract(c.members, c.extension)), c.message) << c.what;
}

TEST(ExtractOffice, InvalidUtf8InABodyPartIsReplaced) {
  const auto document = office_extract({{"word/document.xml", "<w:document><w:p><w:r><w:t>a\xff</w:t></w:r></w:p></w:document>", false}});
  ASSERT_TRUE(document) << office_message(document);
  EXPECT_EQ(document->text, "a\uFFFD");
}

TEST(ExtractOffice, CountsEntriesAndStopsWhenCancelled) {
  std::vector<TestMember> members{{"word/document.xml", std::string(word_body), false}};
  // The document plus f1 to f9999 makes exactly 10,000 entries, the value of PACKAGE_ENTRY_LIMIT,
  // which must still be read. The one member added afterwards makes 10,001 and is refused.
  for (int i = 1; i < 10'000; ++i) members.push_back({"f" + std::to_string(i), "", false});
  EXPECT_EQ(office_message(office_extract(members)), "(read)");
  members.push_back({"one-more", "", false});
  EXPECT_EQ(office_message(office_extract(members)), "Office document contains too many entries");

  // The check answers false twice and true on the third call (3 > 2). A final count of 3 proves
  // that extraction stops at the first true answer and does not ask again.
  std::atomic<int> asked = 0;
  const auto cancelled = office_extract({{"word/document.xml", std::string(word_body), false}, {"b", "", false}, {"c", "", false}}, "docx",
                                 [&] { return ++asked > 2; });
  EXPECT_EQ(office_message(cancelled), "Comparison canceled");
  EXPECT_EQ(asked, 3);
}

TEST(ExtractOffice, RefusesCompoundFilesAndNonArchives) {
  file_io::ScratchFolder folder;
  // The eight leading bytes are the signature of a compound file, the container of the older
  // binary Office formats and of encrypted packages. It has to be recognised before the ZIP reader
  // sees it, or the user would get the ZIP message instead of this advice.
  const auto compound = folder.write("old.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  EXPECT_EQ(extract_office_cancellable(compound, "docx", nullptr).error().message(),
            "Office document is password-protected or in the older Office 97\u20132003 format, so its text cannot be read; "
            "remove the password, or save it again as a current Office document");
  // Two bytes are too short for a ZIP and do not match the compound signature, so this reaches the
  // ZIP error. Only the fixed start of the message is compared.
  const auto tiny = folder.write("tiny.docx", "PK");
  EXPECT_TRUE(extract_office_cancellable(tiny, "docx", nullptr).error().message().starts_with("Office document is not a valid ZIP: "));
}

// A marker in a later part is enough. The name must end where the marker does, so "<w:insert>" is
// not taken for "<w:ins", and case counts, so "<W:DEL>" does not match.
TEST(HasTrackedChanges, LooksForTheMarkersAsWritten) {
  EXPECT_TRUE(has_tracked_changes({{"a", "<w:ins w:id=\"1\">"}}));
  EXPECT_TRUE(has_tracked_changes({{"a", "x"}, {"b", "<text:changed-region>"}}));
  EXPECT_FALSE(has_tracked_changes({{"a", "<w:insert>"}, {"b", "<W:DEL>"}}));
}

}  // namespace
}  // namespace quorvel::comparison::document
