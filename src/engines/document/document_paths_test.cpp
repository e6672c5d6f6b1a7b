#include "engines/document/document_paths.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

TEST(DocumentPaths, WorkbooksAreToldByTheirExtensionAndItsAliases) {
  for (std::string_view path : {"Q3.XLSX", "a.xltm", "b.ots", "c.numbers", "d.xla", "dir/e.Xlsb", "f.xls.ods"}) {
    EXPECT_TRUE(is_workbook_path(path)) << path;
  }
  for (std::string_view path : {".xlsx", "xlsx", "a.csv", "a.docx", "a.", ""}) {
    EXPECT_FALSE(is_workbook_path(path)) << path;
  }
}

TEST(DocumentPaths, DelimitedTextIsCsvOrTsvInAnyCase) {
  EXPECT_TRUE(is_delimited_text_path("data.TSV"));
  EXPECT_TRUE(is_delimited_text_path("a/b/report.csv"));
  EXPECT_FALSE(is_delimited_text_path(".csv"));
  EXPECT_FALSE(is_delimited_text_path("report.csv.txt"));
  EXPECT_FALSE(is_delimited_text_path("report.csvx"));
}

TEST(DocumentPaths, PdfFilesCarryTheMarkInTheirFirstKilobyte) {
  file_io::ScratchFolder scratch;
  const auto early = scratch.write("early.bin", "junk%PDF-1.7\n");
  const auto late = scratch.write("late.bin", std::string(1'020, ' ') + "%PDF-1.7");
  EXPECT_TRUE(is_pdf_file(early));
  EXPECT_FALSE(is_pdf_file(late));
  EXPECT_FALSE(is_pdf_file(scratch.path() / "missing.pdf"));
}

}  // namespace
}  // namespace quorvel::comparison::document
