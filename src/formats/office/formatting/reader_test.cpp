/*
 * Exercises the reader from label to line check with small packages built in memory and written to
 * a scratch folder. Most tests go through formatting_of_package, which calls read, and then
 * compare either the line texts or a one-word outcome. Others call format_of and lines_agree
 * directly. The limit tests pair a package exactly at a limit with one just past it, so a shifted
 * comparison shows on one side or the other.
 */
#include "formats/office/formatting/reader.hpp"

#include <gtest/gtest.h>

#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document::formatting {
namespace {

using zip::TestMember;

using FormattingRead = std::expected<std::optional<Formatting>, errors::AppError>;

// The file is named "package" without an extension, so the label alone selects the format. The
// scratch folder lives until read has returned, and the result does not need the file afterwards.
FormattingRead formatting_of_package(const std::vector<TestMember>& members, std::string_view label, std::string_view text,
                                     const FormattingCancel& cancelled = nullptr) {
  file_io::ScratchFolder folder;
  return read(folder.write("package", zip::zip_bytes(members)), label, text, cancelled);
}

// Folds the three outcomes into one string: the error message, "(formatting)" or "(none)". A
// failed expectation then prints the reason directly.
std::string formatting_read_message(const FormattingRead& result) {
  if (!result) return result.error().message();
  return *result ? "(formatting)" : "(none)";
}

// A failed read and a read without formatting both give an empty list, so comparing with expected
// lines fails cleanly instead of dereferencing nothing.
std::vector<std::string> formatting_line_texts(const FormattingRead& result) {
  std::vector<std::string> texts;
  if (result && *result)
    for (const Line& line : (*result)->lines) texts.push_back(line.text);
  return texts;
}

std::string formatting_word_document(std::string_view body) {
  return "<w:document><w:body>" + std::string(body) + "</w:body></w:document>";
}

// Labels count in either case, and templates and macro documents belong to their family. Other
// formats and the empty label give none.
TEST(FormattingFormat, FamiliesByLabel) {
  EXPECT_EQ(format_of("DOCX"), DocumentFormat::Docx);
  EXPECT_EQ(format_of("dotm"), DocumentFormat::Docx);
  EXPECT_EQ(format_of("DOCM"), DocumentFormat::Docx);
  EXPECT_EQ(format_of("ODT"), DocumentFormat::Odt);
  EXPECT_EQ(format_of("ott"), DocumentFormat::Odt);
  EXPECT_EQ(format_of("PPTX"), std::nullopt);
  EXPECT_EQ(format_of("PDF"), std::nullopt);
  EXPECT_EQ(format_of("Text"), std::nullopt);
  EXPECT_EQ(format_of(""), std::nullopt);
}

TEST(FormattingTextCheck, CaseTrailingLinesAndRefusals) {
  // The literal is split before "e" because e is a hex digit and would be taken into the \x9F
  // escape. The sharp s takes two bytes, so the word is 7 bytes but 6 characters long. lines_agree
  // looks at the text alone, so the runs have no effect here.
  const std::vector<Line> lines{Line{"Hello World", {{0, 11}}, {}}, Line{"Stra\xC3\x9F" "e", {{0, 6}}, {}}};
  struct Case {
    std::string_view text;
    bool agrees;
  };
  // The capital sharp s, E1 BA 9E, lower-cases to the small one and agrees although its byte
  // length differs, while "STRASSE" lower-cases to "strasse" and does not. The refusals after that
  // cover an unknown prefix, a blank line before a link, a link with no line feed before it, and
  // text that ends too early.
  const Case cases[] = {
      {"hello world\nSTRASSE", false},
      {"HELLO WORLD\nSTRA\xE1\xBA\x9E" "E", true},
      {"Hello World\nStra\xC3\x9F" "e\n", true},
      {"Hello World\nStra\xC3\x9F" "e\n[link] https://x\n[comment] Ann: hi\r\n[image] media/a.png 0123456789ab\n[alt text] A",
       true},
      {"Hello World\nStra\xC3\x9F" "e\n[notes] x", false},
      {"Hello World\nStra\xC3\x9F" "e\n\n[link] x", false},
      {"Hello World\nStra\xC3\x9F" "e[link] x", false},
      {"Hello World", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_agree(lines, c.text), c.agrees) << c.text;
  // With no lines only empty text agrees; even a proper link line after a line feed is refused.
  EXPECT_TRUE(lines_agree({}, ""));
  EXPECT_FALSE(lines_agree({}, "text"));
  EXPECT_FALSE(lines_agree({}, "\n[link] x"));
}

TEST(FormattingRead, AWordDocumentWithStylesHeadersAndTheTextCheck) {
  // header1 and footer1 are named by the section and the relationships, while header2 is named by
  // neither and must leave no line. The footer closes with the wrong tag: it yields no line, but
  // it must not fail the read. The picture entry is not a text part at all.
  const std::vector<TestMember> members{
      {"word/document.xml",
       formatting_word_document("<w:p><w:r><w:t xml:space=\"preserve\">Hello </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>world</w:t></w:r></w:p>"
                     "<w:sectPr><w:headerReference r:id=\"rH\"/><w:footerReference r:id=\"rF\"/></w:sectPr>"),
       true},
      {"word/header1.xml", "<w:hdr><w:p><w:r><w:t>Top</w:t></w:r></w:p></w:hdr>", false},
      {"word/header2.xml", "<w:hdr><w:p><w:r><w:t>Unused</w:t></w:r></w:p></w:hdr>", false},
      {"word/footer1.xml", "<w:ftr><w:p><w:r><w:t>Broken</w:t></w:r></w:p></w:bad>", false},
      {"word/_rels/document.xml.rels",
       "<Relationships><Relationship Id=\"rH\" Type=\"x/header\" Target=\"header1.xml\"/>"
       "<Relationship Id=\"rF\" Type=\"x/footer\" Target=\"footer1.xml\"/></Relationships>",
       false},
      {"word/styles.xml",
       "<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults></w:styles>", false},
      {"word/media/image1.png", "not read", false},
  };
  const auto read = formatting_of_package(members, "DOCX", "Hello world\nTop");
  ASSERT_TRUE(read && *read) << formatting_read_message(read);
  EXPECT_EQ(formatting_line_texts(read), (std::vector<std::string>{"Hello world", "Top"}));
  const Formatting& formatting = **read;
  // The two runs join into one line, "Hello world", and stay apart as formatting because only the
  // second is bold.
  ASSERT_EQ(formatting.lines[0].runs.size(), 2U);
  // A run holds an index into the shared formats list, not the format itself.
  EXPECT_TRUE(formatting.formats[formatting.lines[0].runs[1].format].bold);
  // Neither run sets a size, so 22 comes from the document defaults in styles.xml. Word counts
  // w:sz in half-points, which makes this 11 points.
  EXPECT_EQ(formatting.formats[formatting.lines[0].runs[0].format].size, 22U);
  // The extra text line "Broken" has no matching line and none of the allowed prefixes, so the
  // result is none and not an error.
  EXPECT_EQ(formatting_read_message(formatting_of_package(members, "DOCX", "Hello world\nTop\nBroken")), "(none)");
}

TEST(FormattingRead, TheMainPartThePackageRelationshipsName) {
  // The target /WORD/Main.xml differs from the entry word/main.xml in case and by its leading
  // slash, yet must find it. The entry with the standard name is then a decoy and adds no line.
  const std::vector<TestMember> members{
      {"_rels/.rels", "<Relationships><Relationship Type=\"x/officeDocument\" Target=\"/WORD/Main.xml\"/></Relationships>", false},
      {"word/document.xml", formatting_word_document("<w:p><w:r><w:t>Decoy</w:t></w:r></w:p>"), false},
      {"word/main.xml", formatting_word_document("<w:p><w:r><w:t>Real</w:t></w:r></w:p>"), false},
  };
  EXPECT_EQ(formatting_line_texts(formatting_of_package(members, "DOCM", "Real")), std::vector<std::string>{"Real"});
  // The same entry alone, with no package relationships, is read as the main part.
  EXPECT_EQ(formatting_line_texts(formatting_of_package({members[1]}, "DOCX", "Decoy")), std::vector<std::string>{"Decoy"});
}

TEST(FormattingRead, AnOpenDocumentTextWithHeaders) {
  // The paragraph under office:styles sits outside any header or footer. If it became a line, the
  // lines would no longer match "Body\nHead" and the list would come back empty.
  const std::vector<TestMember> members{
      {"mimetype", "application/vnd.oasis.opendocument.text", false},
      {"content.xml",
       "<office:document-content><office:body><office:text><text:p>Body</text:p></office:text></office:body></office:document-content>",
       true},
      {"styles.xml",
       "<office:document-styles><office:master-styles><style:master-page><style:header><text:p>Head</text:p></style:header>"
       "</style:master-page></office:master-styles><office:styles><text:p>not furniture</text:p></office:styles></office:document-styles>",
       false},
  };
  EXPECT_EQ(formatting_line_texts(formatting_of_package(members, "ODT", "Body\nHead")), (std::vector<std::string>{"Body", "Head"}));
}

TEST(FormattingRead, RefusalsAreWorded) {
  // The label is turned down before the file is opened, so a package with no members causes no
  // error.
  EXPECT_EQ(formatting_read_message(formatting_of_package({}, "PPTX", "")), "(none)");
  file_io::ScratchFolder folder;
  // Only the start of the message is compared, since the rest is the archive's own reason.
  EXPECT_TRUE(formatting_read_message(read(folder.write("not.docx", "plain text"), "DOCX", "plain text", nullptr))
                  .starts_with("Office document is not a valid ZIP: "));
  EXPECT_FALSE(read(folder / "missing.docx", "DOCX", "", nullptr));
  // The callback asks to stop from its first call, so the read ends at the first entry, before any
  // part is decompressed.
  const auto canceled = formatting_of_package({{"word/document.xml", formatting_word_document(""), false}}, "DOCX", "", [] { return true; });
  EXPECT_EQ(formatting_read_message(canceled), "Comparison canceled");
}

TEST(FormattingRead, AtMostTenThousandEntries) {
  std::vector<TestMember> members{{"word/document.xml", formatting_word_document("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), false}};
  // Starts at 1 because the document is already the first member: 1 + 9,999 makes exactly 10,000.
  // The fillers are never read as text but still count as entries.
  for (int i = 1; i < 10'000; ++i) members.push_back({"f/" + std::to_string(i), "", false});
  EXPECT_EQ(formatting_read_message(formatting_of_package(members, "DOCX", "x")), "(formatting)");
  // The 10,001st entry tips the count over, and the whole package is refused.
  members.push_back({"f/last", "", false});
  EXPECT_EQ(formatting_read_message(formatting_of_package(members, "DOCX", "x")), "Office document contains too many entries");
}

TEST(FormattingRead, APartMayDeclareSixtyFourMebibytesAndNoMore) {
  constexpr std::size_t limit = 67'108'864;
  const std::string head = "<w:document><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p>";
  const std::string tail = "</w:body></w:document>";
  // Spaces between the last paragraph and the closing tags bring the part to exactly 67,108,864
  // bytes. They lie outside any paragraph, so the only line is still "x".
  std::string exact = head + std::string(limit - head.size() - tail.size(), ' ') + tail;
  ASSERT_EQ(exact.size(), limit);
  EXPECT_EQ(formatting_read_message(formatting_of_package({{"word/document.xml", std::move(exact), true}}, "DOCX", "x")), "(formatting)");
  // Refused by what it declares, before anything is decompressed.
  TestMember over{"word/document.xml", formatting_word_document("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), true};
  // Only the recorded size is raised; the content stays a few dozen bytes. The refusal can
  // therefore come from nothing but the declared size.
  over.recorded_size = limit + 1;
  EXPECT_EQ(formatting_read_message(formatting_of_package({over}, "DOCX", "x")),
            "Office document expands beyond the safe text extraction limit");
  // A style part that declares more fails the read as well; a picture is never read.
  TestMember styles{"word/styles.xml", "<w:styles/>", true};
  styles.recorded_size = limit + 1;
  TestMember picture{"word/media/big.png", "x", false};
  picture.recorded_size = limit + 1;
  const TestMember body{"word/document.xml", formatting_word_document("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), false};
  EXPECT_EQ(formatting_read_message(formatting_of_package({body, styles}, "DOCX", "x")),
            "Office document expands beyond the safe text extraction limit");
  // The picture declares just as much as the style part did, but its role is Skipped, so its size
  // is never looked at.
  EXPECT_EQ(formatting_read_message(formatting_of_package({body, picture}, "DOCX", "x")), "(formatting)");
}

TEST(FormattingRead, MarkersBeyondTheTotalLeaveNoFormatting) {
  // A short level text made into markers of 8 letters per level, for every level of a long list of
  // distinct start overrides: together they would pass the package's 128 MiB.
  std::string numbering = "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"a\"/><w:lvlText w:val=\"" +
                          std::string(40'000, '%') + "1\"/></w:lvl></w:abstractNum>";
  std::string body;
  // Each list starts at its own number, 200 to 4,199, so no two markers are alike and one stored
  // string cannot serve them all. The level text alone has 40,001 characters; 4,000 copies of that
  // length would come to 160,004,000, more than the 134,217,728 bytes of 128 MiB, while the
  // package itself stays small.
  for (int i = 0; i < 4'000; ++i) {
    numbering += "<w:num w:numId=\"" + std::to_string(i) + "\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
                 "<w:startOverride w:val=\"" + std::to_string(200 + i) + "\"/></w:lvlOverride></w:num>";
    body += "<w:p><w:pPr><w:numPr><w:numId w:val=\"" + std::to_string(i) + "\"/></w:numPr></w:pPr><w:r><w:t>i</w:t></w:r></w:p>";
  }
  numbering += "</w:numbering>";
  // 4,000 lines of "i" joined by 3,999 line feeds give 7,999 characters, with the letters at the
  // even positions. This is the text the paragraphs would yield, so a mismatch is not what ends
  // the read.
  std::string text(4'000 * 2 - 1, '\n');
  for (std::size_t i = 0; i < text.size(); i += 2) text[i] = 'i';
  const std::vector<TestMember> members{{"word/document.xml", formatting_word_document(body), true},
                                        {"word/numbering.xml", numbering, true}};
  // A mismatch would give "(none)"; the message shows that the budget ran out while the lines were
  // being built, since both parts are far below the part limit.
  EXPECT_EQ(formatting_read_message(formatting_of_package(members, "DOCX", text)),
            "Office document expands beyond the safe text extraction limit");
}

}  // namespace
}  // namespace quorvel::comparison::document::formatting
