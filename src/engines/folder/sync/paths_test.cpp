/*
 * Checks the path rules on literal texts, and the search for linked ancestors on a fake disk.
 */
#include "engines/folder/sync/paths.hpp"

#include <gtest/gtest.h>

#include "engines/folder/sync/fake_disk_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

TEST(SyncPaths, ValidatedRelativeKeepsSafePathsAsWritten) {
  // The near misses pass because ".quorvel-backupsy" is longer than the folder name and
  // ".quorvel-partia" is one dash short of the prefix; the last text has a \xff byte in each part,
  // so neither is compared with the working names.
  for (const char* text : {"docs/a.txt", "docs//a.txt", "docs/./a.txt", "a", "a/", "caf\xc3\xa9", "x/.quorvel-backupsy",
                           "x/.quorvel-partia", "a\xff/.quorvel-backups\xff"}) {
    auto checked = validated_relative(text);
    ASSERT_TRUE(checked.has_value()) << text;
    EXPECT_EQ(*checked, text);
  }
}

TEST(SyncPaths, ValidatedRelativeRefusesWhatLeavesTheRootsOrNamesWorkingFiles) {
  // The bytes e3 80 80 are U+3000, a space outside ASCII, so the blank check must trim Unicode
  // white space too.
  for (const char* text : {"", "   ", "\t\xe3\x80\x80", "/etc/passwd", "a/../b", "..", "./docs", ".", "a/..", "//",
                           ".quorvel-backups/x", "docs/.quorvel-partial-1", ".quorvel-partial-", "a/.quorvel-backups"}) {
    auto checked = validated_relative(text);
    ASSERT_FALSE(checked.has_value()) << text;
    EXPECT_EQ(checked.error().kind(), errors::AppError::Kind::FolderOperationFailed);
    EXPECT_EQ(checked.error().message(), "The selected path is outside the comparison roots");
  }
}

TEST(SyncPaths, LinkedAncestorsAreFoundWithoutFollowing) {
  testing::FakeDisk disk;
  disk.folder("/r/a/b");
  disk.folder("/elsewhere/b");
  disk.link("/r/l", "/elsewhere");
  disk.link("/r/a/file-link", "/elsewhere");
  EXPECT_EQ(has_linked_ancestor("/r", "l/b/c.txt", disk), true);
  // The link is met before the missing entry, so the answer is yes.
  EXPECT_EQ(has_linked_ancestor("/r", "l/missing.txt", disk), true);
  EXPECT_EQ(has_linked_ancestor("/r", "a/b/c.txt", disk), false);
  // The entry itself may be a link; a missing folder on the way ends the walk.
  EXPECT_EQ(has_linked_ancestor("/r", "a/file-link", disk), false);
  EXPECT_EQ(has_linked_ancestor("/r", "gone/l/x", disk), false);
  disk.listings = 0;
  // A path of one part has no ancestor to look at, so the counter must stay at zero.
  EXPECT_EQ(has_linked_ancestor("/r", "single", disk), false);
  EXPECT_EQ(disk.listings, 0);
}

TEST(SyncPaths, PathStringReplacesInvalidBytes) {
  // The single bad byte becomes the three bytes of U+FFFD.
  EXPECT_EQ(path_string(std::filesystem::path("a/\xff.txt")), "a/\xef\xbf\xbd.txt");
  EXPECT_EQ(invalid_copy("words").message(), "words");
  EXPECT_TRUE(same_parts("a//b/", "a/./b"));
  EXPECT_FALSE(same_parts("a/b", "a/c"));
}

}  // namespace
}  // namespace quorvel::comparison::folder
