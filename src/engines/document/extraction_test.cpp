#include "engines/document/extraction.hpp"

#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(HasDocumentText, CountsLinesThatHoldText) {
  EXPECT_FALSE(has_document_text("DOCX", ""));
  EXPECT_FALSE(has_document_text("DOCX", " \n\t\n"));
  EXPECT_TRUE(has_document_text("DOCX", "\n x"));
  EXPECT_FALSE(has_document_text("PPTX", "[slide]\n  [slide] \n"));
  EXPECT_TRUE(has_document_text("ODT", "[slide]"));
  EXPECT_FALSE(has_document_text("XLSX", "[sheet=Sheet1]\n"));
  EXPECT_TRUE(has_document_text("XLSX", "[sheet=Sheet1]\nA1=x"));
}

TEST(DocumentNames, NameFilesAndExtensions) {
  EXPECT_EQ(document_name("dir/Report.DOCM"), "Report.DOCM");
  EXPECT_EQ(document_name("dir/.."), "The PDF");
  EXPECT_EQ(path_extension("dir/Report.DOCM"), "docm");
  EXPECT_EQ(path_extension("dir/.hidden"), "");
  EXPECT_EQ(path_extension("dir/noextension"), "");
  EXPECT_EQ(path_extension("a.tar.GZ"), "gz");
}

std::string extraction_outcome(const std::expected<ExtractedDocument, errors::AppError>& document) {
  if (!document) return "error: " + document.error().message();
  std::string shown = document->format_label + " | " + document->text;
  for (const std::string& note : document->notes) shown += " | " + note;
  return shown;
}

TEST(ExtractLimited, ChoosesTheReaderByNameAndContent) {
  file_io::ScratchFolder folder;
  const std::string word = zip::zip_bytes({{"word/document.xml", "<w:document><w:p><w:r><w:t>Hi</w:t></w:r></w:p></w:document>", false}});
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view shown;
  };
  const Case cases[] = {
      {"a.docx", word, "DOCX | Hi | Document comparison uses extracted text; layout and styling are not compared"},
      {"Report.DOCM", word, "DOCM | Hi | Document comparison uses extracted text; layout and styling are not compared"},
      {"a.odt", word,
       "DOCX | Hi | a.odt is a Word document although its name ends in .odt, so it was compared as one | Document comparison uses "
       "extracted text; layout and styling are not compared"},
      {"noext", word,
       "DOCX | Hi | noext is a Word document although its name ends in ., so it was compared as one | Document comparison uses "
       "extracted text; layout and styling are not compared"},
      {"notes.docx", "plain words", "Text | plain words | notes.docx is plain text although its name ends in .docx, so its text was compared"},
      {"report.docx", "", "Text |  | report.docx is empty"},
      {"data.pdf", "no structure", "Text | no structure | data.pdf is plain text although its name ends in .pdf, so its text was compared"},
      {"notes.rtf", "plain", "Text | plain | notes.rtf is named as an RTF document but does not start as one, so its text was compared as it is"},
      {"notes.txt", "just text", "Text | just text"},
      {"a.pdf", "%PDF-1.4 x", "PDF |  | a.pdf is cut short or damaged, so none of its text could be read; page previews remain available"},
  };
  for (const Case& c : cases) {
    const auto path = folder.write(c.name, c.bytes);
    EXPECT_EQ(extraction_outcome(extract_limited(path, std::nullopt, std::nullopt, nullptr)), c.shown) << c.name;
  }
}

TEST(ExtractLimited, RefusesEncryptedPackagesAndNamesOlderOfficeFiles) {
  file_io::ScratchFolder folder;
  const auto encrypted = folder.write("secret.xlsx", compound_file::compound_file_bytes({{"EncryptedPackage", 2}}));
  EXPECT_EQ(extraction_outcome(extract_limited(encrypted, std::nullopt, std::nullopt, nullptr)),
            "error: secret.xlsx is password-protected, so its contents could not be read; save a copy without a password to compare it");
  const auto older = folder.write("notes.txt", compound_file::compound_file_bytes({{"Other", 2}}));
  EXPECT_EQ(extraction_outcome(extract_limited(older, std::nullopt, std::nullopt, nullptr)),
            "error: notes.txt is an older Microsoft Office file although its name ends in .txt. Of these older Office files "
            "only Excel workbooks can be read: XLS document part Workbook is damaged: it is missing");
}

TEST(ExtractLimited, RefusesWhenCancelledOnEntry) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("a.txt", "x");
  EXPECT_EQ(extraction_outcome(extract_limited(path, std::nullopt, std::nullopt, [] { return true; })), "error: Comparison canceled");
}

}  // namespace
}  // namespace quorvel::comparison::document
