/*
 * Checks names only, no files being created: case is ignored, a non-package document is refused,
 * and so are names whose dot is missing, first or last.
 */
#include "detection/sources/package_document.hpp"

#include <gtest/gtest.h>

namespace quorvel::sources {
namespace {

TEST(PackageDocument, PackageDocumentNames) {
  EXPECT_TRUE(is_package_document("dir/Report.DOCX"));
  EXPECT_TRUE(is_package_document("sheet.numbers"));
  EXPECT_TRUE(is_package_document("book.xlsb"));
  EXPECT_FALSE(is_package_document("old.doc"));
  EXPECT_FALSE(is_package_document(".docx"));
  EXPECT_FALSE(is_package_document("docx"));
  EXPECT_FALSE(is_package_document("name."));
}

}  // namespace
}  // namespace quorvel::sources
