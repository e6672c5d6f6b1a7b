/*
 * Runs the sniffer over small files built in memory and written to a scratch folder, one table row
 * per file. Many names disagree with their content on purpose, which shows that only the bytes
 * count.
 */
#include "detection/recognition/document_sniff.hpp"

#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "formats/archive/zip/zip_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::detection {
namespace {

namespace compound_file = comparison::compound_file;
namespace zip = comparison::zip;

TEST(DocumentSniff, ByLeadingBytes) {
  file_io::ScratchFolder folder;
  // An empty format means the content must not be recognised.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> format;
  };
  // The rows sit on the edges of the rules. "late.pdf" has its five-byte marker at 1,019 to 1,023,
  // the last place inside the first read, and "too-late.pdf" loses the final byte of it.
  // "broken.doc" has a valid signature but no readable container, so it falls back to "ole".
  // "both.zip" lists its "xl/" entry first and is still docx, since prefix order decides.
  // "short-rest" leaves "tex" after the common mimetype part, one character too few.
  const Case cases[] = {
      {"late.pdf", std::string(1'019, ' ') + "%PDF-1.7", "pdf"},
      {"too-late.pdf", std::string(1'020, ' ') + "%PDF-1.7", std::nullopt},
      {"doc.rtf", "{\\rtf1 text}", "rtf"},
      {"enc.docx", compound_file::compound_file_bytes({{"EncryptedPackage", 2}, {"Workbook", 2}}), "encrypted"},
      {"book.bin", compound_file::compound_file_bytes({{"Book", 2}}), "xls"},
      {"word.doc", compound_file::compound_file_bytes({{"WordDocument", 2}}), "ole"},
      {"broken.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 damaged", 16), "ole"},
      {"both.zip", zip::zip_bytes({{"xl/x.xml", ""}, {"word/document.xml", ""}}), "docx"},
      {"deck", zip::zip_bytes({{"ppt/slides/1.xml", ""}}), "pptx"},
      {"bin.xlsx", zip::zip_bytes({{"xl/styles.xml", ""}, {"xl/workbook.bin", ""}}), "xlsb"},
      {"book.xlsm", zip::zip_bytes({{"xl/workbook.xml", ""}}), "xlsx"},
      {"sheet", zip::zip_bytes({{"Index/Document.iwa", ""}}), "numbers"},
      {"text.odt", zip::zip_bytes({{"mimetype", " application/vnd.oasis.opendocument.text\n"}}), "odt"},
      {"show", zip::zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.presentation", true}}), "odp"},
      {"calc", zip::zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}), "ods"},
      {"draw", zip::zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.graphics"}}), std::nullopt},
      {"short-rest", zip::zip_bytes({{"mimetype", "application/vnd.oasis.opendocument.tex"}}), std::nullopt},
      {"plain.zip", zip::zip_bytes({{"readme.txt", "hi"}}), std::nullopt},
      {"header-only.zip", "PK\x03\x04", std::nullopt},
      {"tiny", "%PD", std::nullopt},
      {"text.txt", "just text, long enough to look at", std::nullopt},
  };
  // The name is streamed so that a failing row can be told from the others.
  for (const Case& c : cases) EXPECT_EQ(sniff_document_format(folder.write(c.name, c.bytes)), c.format) << c.name;
  // A missing file and a folder give no format instead of an error.
  EXPECT_EQ(sniff_document_format(folder / "missing.pdf"), std::nullopt);
  EXPECT_EQ(sniff_document_format(folder.path()), std::nullopt);
}

}  // namespace
}  // namespace quorvel::detection
