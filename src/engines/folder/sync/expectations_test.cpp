/*
 * Checks the recheck of recorded entries, the version text, the byte count and the list of items
 * to synchronize. Rules about presence, links and letter case run on a fake disk. Tests that
 * depend on real change times compare two scratch folders, alter a file and recheck the recorded
 * difference. One test writes to the process-wide MOVED_BACK records and has to empty them again.
 */
#include "engines/folder/sync/expectations.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "engines/folder/comparison/entry_points.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/sync/fake_disk_test_support.hpp"
#include "engines/folder/sync/moved_back.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The entry is named x whatever the path, yet the result matches for docs/README.md below, so the
// relative name is not part of the fingerprint. The path must exist on the fake disk, because the
// status is dereferenced unchecked.
std::string fake_fingerprint(const testing::FakeDisk& disk, const std::string& full) {
  return scanned_entry("x", full, EntryFacts::of(*disk.own_status(full)), false).fingerprint();
}

// The pointer leads into result.differences, so it holds only while the result lives and its list
// is unchanged.
const domain::FolderEntryDifference* listed_difference(const domain::FolderComparisonResult& result, std::string_view path) {
  for (const auto& entry : result.differences)
    if (entry.relative_path == path) return &entry;
  return nullptr;
}

// Falls back to the shared relative path when a side has no name of its own, as expectation_walk
// does. A new ExactNames for each call keeps one check's state out of the next.
std::expected<void, errors::AppError> recheck_side(const std::filesystem::path& root, const domain::FolderEntryDifference& e,
                                                   bool left) {
  ExactNames names;
  if (left)
    return validate_expectation_side(root, e.left_relative_path.value_or(e.relative_path), e.left_fingerprint,
                                     e.left_version, e.left_hash, "left", names);
  return validate_expectation_side(root, e.right_relative_path.value_or(e.relative_path), e.right_fingerprint,
                                   e.right_version, e.right_hash, "right", names);
}

FolderCompareOptions hashing_options() {
  FolderCompareOptions options;
  options.compare_hash = true;
  options.follow_symbolic_links = true;
  return options;
}

TEST(SyncExpectations, PresenceAndFingerprintOnAFakeDisk) {
  testing::FakeDisk disk;
  disk.file("/l/docs/README.md", 4);
  disk.folder("/r");
  disk.folder("/target");
  disk.link("/r/linked", "/target");
  const std::string recorded = fake_fingerprint(disk, "/l/docs/README.md");
  // Carries the fake disk into the validator, which takes its Disk from here. The cases can share
  // it because the disk does not change between them.
  ExactNames names(disk);
  struct Case {
    const char* name;
    std::filesystem::path root;
    std::string relative;
    std::optional<std::string> fingerprint;
    std::optional<std::string> message;
  };
  // The side is passed as left for both roots. It affects the message alone, which is why cases
  // under /r also report a left entry.
  const std::vector<Case> cases = {
      {"unchanged", "/l", "docs/README.md", recorded, std::nullopt},
      {"absent and absent", "/r", "docs/README.md", std::nullopt, std::nullopt},
      {"recorded absent, now there", "/l", "docs/README.md", std::nullopt,
       "left entry docs/README.md changed after the comparison; refresh before synchronizing"},
      {"other letter case counts as missing", "/l", "docs/readme.md", recorded,
       "left entry docs/readme.md changed after the comparison; refresh before synchronizing"},
      {"its folder deleted", "/r", "docs/README.md", recorded,
       "left entry docs/README.md changed after the comparison; refresh before synchronizing"},
      {"absent below a link: nothing read through it", "/r", "linked/x.txt", std::nullopt, std::nullopt},
      {"another fingerprint", "/l", "docs/README.md", "0000",
       "left entry docs/README.md changed after the comparison; refresh before synchronizing"},
  };
  for (const Case& c : cases) {
    auto checked = validate_expectation_side(c.root, c.relative, c.fingerprint, std::nullopt, std::nullopt, "left", names);
    // Success becomes an empty optional, so one comparison covers both an unexpected refusal and a
    // wrong message.
    EXPECT_EQ(checked ? std::nullopt : std::optional<std::string>(checked.error().message()), c.message) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), errors::AppError::Kind::FolderOperationFailed) << c.name;
    }
  }
  // With no fingerprint recorded, a missing entry would pass, so a refusal here has to come from
  // the path check.
  auto unsafe = validate_expectation_side("/l", "../x", std::nullopt, std::nullopt, std::nullopt, "left", names);
  ASSERT_FALSE(unsafe.has_value());
  EXPECT_EQ(unsafe.error().message(), "The selected path is outside the comparison roots");
}

TEST(SyncExpectations, AComparedPairRechecksCleanUntilItChanges) {
  file_io::ScratchFolder scratch;
  scratch.write("L/a.txt", "one");
  // Both files have three bytes, so their size does not tell them apart.
  scratch.write("R/a.txt", "two");
  scratch.write("L/target.txt", "linked");
  std::filesystem::create_symlink(scratch / "L/target.txt", scratch / "L/link");
  const auto result = compare(scratch / "L", scratch / "R", hashing_options());
  ASSERT_TRUE(result.has_value());
  const auto* changed = listed_difference(*result, "a.txt");
  const auto* link = listed_difference(*result, "link");
  ASSERT_NE(changed, nullptr);
  ASSERT_NE(link, nullptr);
  // Without recorded versions the version test would be skipped, and the clean rechecks below
  // would prove less.
  ASSERT_TRUE(changed->left_version && changed->right_version);
  EXPECT_TRUE(recheck_side(scratch / "L", *changed, true).has_value());
  EXPECT_TRUE(recheck_side(scratch / "R", *changed, false).has_value());
  // A followed link keeps its own fingerprint, so it rechecks clean.
  EXPECT_TRUE(recheck_side(scratch / "L", *link, true).has_value());
  // The link was made under L alone, so the right side passes as recorded absent and still absent.
  EXPECT_TRUE(recheck_side(scratch / "R", *link, false).has_value());

  // New bytes of the same size with the old times: only the digest tells.
  struct stat before {};
  ::lstat((scratch / "R/a.txt").c_str(), &before);
  scratch.write("R/a.txt", "TWO");
  // Puts back the access and modification times. The change time cannot be set this way and still
  // moves, so a recorded version would catch the rewrite first.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, (scratch / "R/a.txt").c_str(), times, AT_SYMLINK_NOFOLLOW);
  // A copy, so the recorded difference stays as it is while the version is dropped and the digest
  // of the old bytes is set. That leaves the digest as the test that must refuse.
  domain::FolderEntryDifference without_version = *changed;
  without_version.right_version.reset();
  without_version.right_hash = encodings::sha256_hex("two");
  auto content = recheck_side(scratch / "R", without_version, false);
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().message(), "right entry a.txt content changed after the comparison; refresh before synchronizing");
}

TEST(SyncExpectations, AFileMovedAwayAndBackPassesOnlyWithItsMemory) {
  file_io::ScratchFolder scratch;
  scratch.write("L/a.txt", "one");
  scratch.write("R/a.txt", "two");
  const auto result = compare(scratch / "L", scratch / "R", hashing_options());
  ASSERT_TRUE(result.has_value());
  const auto* changed = listed_difference(*result, "a.txt");
  ASSERT_NE(changed, nullptr);
  // The two renames bring back the same name, bytes and inode, but leave a new change time behind.
  std::filesystem::rename(scratch / "L/a.txt", scratch / "L/away.txt");
  std::filesystem::rename(scratch / "L/away.txt", scratch / "L/a.txt");
  // The content wording shows that presence and fingerprint passed and that the version caused the
  // refusal.
  auto refused = recheck_side(scratch / "L", *changed, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "left entry a.txt content changed after the comparison; refresh before synchronizing");
  // Read after the renames, because the record has to hold the change time the file has now.
  struct stat now {};
  ::lstat((scratch / "L/a.txt").c_str(), &now);
  {
    // The inner block releases the lock before the recheck, which consults these same records.
    const std::lock_guard lock(MOVED_BACK.lock);
    // Keyed by device and inode. The entry ties the version from before the moves to the change
    // time after them, and both must match for the file to pass.
    MOVED_BACK.records[{now.st_dev, now.st_ino}] =
        MovedBack{MovedBack::State::returned, *changed->left_version, 3, std::nullopt, {now.st_ctim.tv_sec, now.st_ctim.tv_nsec}};
  }
  EXPECT_TRUE(recheck_side(scratch / "L", *changed, true).has_value());
  EXPECT_TRUE(moved_back_from(now.st_dev, now.st_ino, now.st_ctim.tv_sec, now.st_ctim.tv_nsec, *changed->left_version));
  // One second off is enough to fail, so a later change to the file is not covered by the old
  // record. The next check does the same for a different recorded version.
  EXPECT_FALSE(moved_back_from(now.st_dev, now.st_ino, now.st_ctim.tv_sec + 1, now.st_ctim.tv_nsec, *changed->left_version));
  EXPECT_FALSE(moved_back_from(now.st_dev, now.st_ino, now.st_ctim.tv_sec, now.st_ctim.tv_nsec, "1-2-3-4"));
  const std::lock_guard lock(MOVED_BACK.lock);
  // The records outlive this test, and a leftover entry could match a later file that gets the
  // same inode.
  MOVED_BACK.records.clear();
}

TEST(SyncExpectations, FileVersionIsTheComparisonsForm) {
  // In hexadecimal 26 is 1a, 255 is ff and 16 is 10, without padding or prefix.
  EXPECT_EQ(file_version(26, 255, 16, 0), "1a-ff-10-0");
  // The device prints unsigned, however wide the number.
  EXPECT_EQ(file_version(0xFFFFFFFFFFFFFFFFULL, 1, 2, 3), "ffffffffffffffff-1-2-3");
}

TEST(SyncExpectations, BytesUnderCountsFilesOnceAndNoLinks) {
  testing::FakeDisk disk;
  disk.file("/f/a", 3);
  disk.file("/f/b", 5);
  disk.file("/f/sub/c", 7);
  disk.folder("/empty");
  disk.file("/big/huge", 1'000'000);
  disk.link("/f-link", "/big");
  // 3 + 5 + 7 = 15, with the nested file included.
  EXPECT_EQ(bytes_under("/f", disk), 15U);
  // A path that is itself a file counts its own size.
  EXPECT_EQ(bytes_under("/f/sub/c", disk), 7U);
  EXPECT_EQ(bytes_under("/empty", disk), 0U);
  // Following the link would give 1000000; the link itself counts nothing.
  EXPECT_EQ(bytes_under("/f-link", disk), 0U);
  // A missing path gives 0 and not an error, so the result alone cannot tell it from an empty
  // folder.
  EXPECT_EQ(bytes_under("/missing", disk), 0U);
}

TEST(SyncExpectations, BytesUnderAChainDeeperThanAStackWouldTake) {
  testing::FakeDisk disk;
  std::string path = "/deep";
  // Makes 400 nested folders with one child each. The walk takes one path off its list and adds
  // one, so the list stays at a single entry however deep the chain goes.
  for (int i = 0; i < 400; ++i) path += "/d";
  disk.file(path + "/f", 9);
  EXPECT_EQ(bytes_under("/deep", disk), 9U);
}

TEST(SyncExpectations, TheWalkLeavesMovesOutAndSwapsSidesByDirection) {
  std::vector<domain::FolderSyncExpectation> expectations(3);
  // Dropped because its ancestor old is among the moves, while moved.txt below is dropped by its
  // own name.
  expectations[0].relative_path = "old/x.txt";
  expectations[0].left_fingerprint = "f";
  expectations[1].relative_path = "a.txt";
  expectations[1].left_relative_path = "a.txt";
  expectations[1].right_relative_path = "b.txt";
  expectations[1].right_fingerprint = "f";
  expectations[2].relative_path = "moved.txt";
  const std::unordered_set<std::string> moves{"old", "moved.txt"};
  // The right side is the source here, so b.txt comes first, and its recorded fingerprint makes
  // source_present true.
  EXPECT_EQ(expectation_walk(expectations, "rightToLeft", moves), (std::vector<WalkItem>{{"b.txt", "a.txt", true}}));
  // The same expectation the other way round has a.txt as source, which has no left fingerprint,
  // hence false.
  EXPECT_EQ(expectation_walk(expectations, "leftToRight", moves), (std::vector<WalkItem>{{"a.txt", "b.txt", false}}));
  // An unknown direction behaves as left to right. With no moves all three items stay in their
  // order, and those without side names use the shared path for both ends.
  EXPECT_EQ(expectation_walk(expectations, "sideways", {}),
            (std::vector<WalkItem>{{"old/x.txt", "old/x.txt", true}, {"a.txt", "b.txt", false}, {"moved.txt", "moved.txt", false}}));
}

}  // namespace
}  // namespace quorvel::comparison::folder
