/*
 * Pins down which names a folder comparison opens, with the answer for each name in one table.
 */
#include "detection/recognition/folder_archive_name.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace quorvel::detection {
namespace {

TEST(FolderArchiveName, OpensArchivesButNotDocumentsOrLaterParts) {
  // Upper-case endings must behave like lower-case ones. "set.partx.rar" is opened because "x" is
  // no part number, whereas "old.part.rar" has an empty number and is not. "book.epub" is opened,
  // as it is not among the office endings.
  const std::pair<std::string_view, bool> cases[] = {
      {"Data.ZIP", true},      {"report.docx", false},   {"book.epub", true},      {"set.part1.rar", true},
      {"set.part01.rar", true}, {"set.part001.rar", true}, {"set.part2.rar", false}, {"set.part10.rar", false},
      {"set.part0.rar", false}, {"set.r00", false},      {"old.part.rar", false},  {"x.7z", true},
      {"x.7z.001", true},      {"x.7z.002", false},      {"notes.txt.gz", true},   {"notes.txt", false},
      {"sheet.XLSX", false},   {"plain.rar", true},      {"a.tar.zst", true},      {"set.partx.rar", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_folder_archive_name(name), expected) << name;
}

}  // namespace
}  // namespace quorvel::detection
