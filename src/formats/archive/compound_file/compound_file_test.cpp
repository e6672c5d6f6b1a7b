/*
 * Checks directory reading on small files built in memory and written to a scratch folder: names
 * match in another letter case but not in part, and damaged input is refused.
 */
#include "formats/archive/compound_file/compound_file.hpp"

#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::compound_file {
namespace {

TEST(CompoundFile, ReadsTheEntriesOfTheRootStorage) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("book.xls", compound_file_bytes({{"Workbook", 2}, {"Storage", 1}, {"Other", 2}}));
  auto compound = CompoundFile::open(path);
  ASSERT_TRUE(compound) << compound.error();
  EXPECT_EQ(compound->root_entries().size(), 3u);
  ASSERT_TRUE(compound->root_entry("workbook"));
  EXPECT_EQ(compound->root_entry("Workbook")->type, EntryType::Stream);
  EXPECT_EQ(compound->root_entry("Storage")->type, EntryType::Storage);
  EXPECT_FALSE(compound->root_entry("Book"));
}

TEST(CompoundFile, RefusesDamagedFiles) {
  file_io::ScratchFolder folder;
  std::string bytes = compound_file_bytes({{"Workbook", 2}});
  // 600 bytes keep the header and the start of the allocation table, so opening gets as far as the
  // directory in sector 1, whose offset of 1,024 is past the end.
  EXPECT_FALSE(CompoundFile::open(folder.write("short.xls", bytes.substr(0, 600))));
  // A shift of 7 would mean 128-byte sectors; 9 and 12 are accepted.
  bytes[30] = 7;  // an impossible sector size
  EXPECT_FALSE(CompoundFile::open(folder.write("bad.xls", bytes)));
  EXPECT_FALSE(CompoundFile::open(folder.write("text.xls", "not a compound file at all")));
}

}  // namespace
}  // namespace quorvel::comparison::compound_file
