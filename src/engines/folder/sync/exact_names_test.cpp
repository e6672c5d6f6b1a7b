/*
 * Runs the spelling, occupancy and link checks against a FakeDisk that finds names whatever their
 * letter case or Unicode composition, as some real disks do. Its listings counter shows when
 * ExactNames answered from memory and when it went back to the disk. Entries added after the first
 * lookup play the part of changes made behind the cache.
 */
#include "engines/folder/sync/exact_names.hpp"

#include <gtest/gtest.h>

#include "engines/folder/sync/fake_disk_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The same visible word in two byte forms: one code point for the accented letter here, a plain e
// with a combining accent below. They are equal after NFC but differ as bytes, so an exact lookup
// must tell them apart.
constexpr const char* COMPOSED_E = "caf\xc3\xa9";
constexpr const char* DECOMPOSED_E = "cafe\xcc\x81";

TEST(ExactNames, ExistsOnlyUnderTheExactSpelling) {
  testing::FakeDisk disk;
  disk.file("/r/docs/README.md");
  disk.folder(std::string("/r/") + DECOMPOSED_E);
  ExactNames names(disk);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"docs/README.md", true}, {"Docs/README.md", false}, {"docs/readme.md", false}, {"docs/missing.md", false},
      {"docs", true},           {"./docs", true},          {COMPOSED_E, false},       {DECOMPOSED_E, true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(names.exists("/r", path), expected) << path;
}

TEST(ExactNames, ListsAFolderOnceAndAgainOnAMiss) {
  testing::FakeDisk disk;
  disk.file("/r/a.txt");
  disk.file("/r/b.txt");
  ExactNames names(disk);
  EXPECT_EQ(names.exists("/r", "a.txt"), true);
  EXPECT_EQ(names.exists("/r", "b.txt"), true);
  // The second lookup found its name in the listing made for the first.
  EXPECT_EQ(disk.listings, 1);
  disk.file("/r/c.txt");
  EXPECT_EQ(names.exists("/r", "c.txt"), true);
  // The status call finds c.txt but the kept listing lacks it, which forces one more listing of
  // /r.
  EXPECT_EQ(disk.listings, 2);
  // A name that exists under no spelling costs no listing.
  EXPECT_EQ(names.exists("/r", "none.txt"), false);
  EXPECT_EQ(disk.listings, 2);
}

TEST(ExactNames, ForgetDropsTheNameAndEveryListingBelow) {
  testing::FakeDisk disk;
  disk.file("/r/a/x/y.txt");
  disk.file("/r/ab/z.txt");
  ExactNames names(disk);
  EXPECT_EQ(names.exists("/r", "a/x/y.txt"), true);
  EXPECT_EQ(names.exists("/r", "ab/z.txt"), true);
  const int before = disk.listings;
  names.forget("/r/a");
  EXPECT_EQ(names.exists("/r", "ab/z.txt"), true);
  // "/r/ab" shares its first characters with "/r/a" without lying below it, so its listing and its
  // name in /r both survive.
  EXPECT_EQ(disk.listings, before);
  EXPECT_EQ(names.exists("/r", "a/x/y.txt"), true);
  // The three are /r, which lost the name "a", and the dropped listings of /r/a and /r/a/x.
  EXPECT_EQ(disk.listings, before + 3);
}

TEST(ExactNames, DestinationSpellingTakesTheDisksFolders) {
  testing::FakeDisk disk;
  disk.folder("/r/Docs");
  disk.folder(std::string("/r/") + DECOMPOSED_E);
  ExactNames names(disk);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"docs/new.txt", "Docs/new.txt"},
      {"docs/sub/new.txt", "Docs/sub/new.txt"},
      {"new.txt", "new.txt"},
      {"Docs/new.txt", "Docs/new.txt"},
      {std::string(COMPOSED_E) + "/new.txt", std::string(DECOMPOSED_E) + "/new.txt"},
      {"other/new.txt", "other/new.txt"},
  };
  // Only folders take the disk's spelling. "sub" and "other" exist nowhere and stay as asked, and
  // "new.txt" has no folder to respell.
  for (const auto& [relative, expected] : cases) EXPECT_EQ(destination_spelling("/r", relative, names), expected) << relative;
}

TEST(ExactNames, OccupiedByAnotherEntryAsTheDiskReadsNames) {
  testing::FakeDisk disk;
  disk.file("/r/readme.md");
  const std::vector<std::string> none;
  const std::vector<std::string> allowed{"readme.md"};
  // No entry is spelled README.md, yet the disk finds readme.md there, and writing would hit it.
  EXPECT_EQ(occupied_by_other("/r", "README.md", none, disk), true);
  EXPECT_EQ(occupied_by_other("/r", "README.md", allowed, disk), false);
  EXPECT_EQ(occupied_by_other("/r", "nowhere.md", none, disk), false);
  const auto status = disk.own_status("/r/readme.md");
  // The identity excuses the entry without its path being among the allowed ones.
  EntryIdentities going{{static_cast<std::uint64_t>(status->st_dev), static_cast<std::uint64_t>(status->st_ino)}};
  EXPECT_EQ(occupied_by_other_than("/r", "README.md", none, going, disk), false);
  EXPECT_TRUE(same_entry("/r/README.md", "/r/readme.md", disk));
  EXPECT_FALSE(same_entry("/r/README.md", "/r/gone", disk));
}

TEST(ExactNames, NoWritesThroughLinkedFolders) {
  testing::FakeDisk disk;
  disk.folder("/elsewhere/b");
  disk.link("/r/a", "/elsewhere");
  disk.folder("/r/d");
  disk.link("/r/d/c.txt", "/elsewhere/x");
  auto refused = ensure_no_linked_ancestors("/r", "a/b/c.txt", disk);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "a/b/c.txt is inside a symbolic link; Quorvel never writes through links");
  // c.txt is a link itself, but its folder d is real; only the folders above an entry count. In
  // the refused path the link is "a", two levels above the file.
  EXPECT_TRUE(ensure_no_linked_ancestors("/r", "d/c.txt", disk).has_value());
}

}  // namespace
}  // namespace quorvel::comparison::folder
