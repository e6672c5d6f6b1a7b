/*
 * Real files in scratch folders are described by lstat, turned into entries by scanned_entry, and
 * checked for kind, size, identity and fingerprint. The tests fix the exact bytes that are hashed,
 * so a change to that layout shows up here even when entries still agree with each other.
 */
#include "engines/folder/entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"
#include "detection/sources/fingerprint.hpp"

namespace quorvel::comparison::folder {
namespace {

// Uses lstat, not stat, so that for a symbolic link the facts describe the link itself.
EntryFacts own_facts(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return EntryFacts::of(status);
}

TEST(EntryFingerprint, HashesKindSizeTimeAndTarget) {
  using namespace std::string_literals;
  const std::string modified = "1700000000000000000";
  // The s suffix keeps the embedded zero bytes. Size 3 is eight little-endian bytes, and nothing
  // follows the last separator because there is no link target.
  const std::string bytes = "file\0"s + "\x03\0\0\0\0\0\0\0"s + "\0"s + modified + "\0"s;
  EXPECT_EQ(entry_fingerprint(EntryKind::File, 3, modified, std::nullopt), sources::fingerprint_bytes(bytes));
  // Missing parts hash like a size of zero and empty texts.
  EXPECT_EQ(entry_fingerprint(EntryKind::Directory, std::nullopt, std::nullopt, std::nullopt),
            entry_fingerprint(EntryKind::Directory, 0, std::string(), std::string()));
}

TEST(ScannedEntry, FileCarriesItsIdentity) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("a.txt", "abc");
  ::chmod(path.c_str(), 04644);
  const EntryFacts facts = own_facts(path);
  const Entry entry = scanned_entry("a.txt", path, facts, false);
  EXPECT_EQ(entry.kind, EntryKind::File);
  EXPECT_EQ(entry.size, 3u);
  ASSERT_TRUE(entry.identity.has_value());
  EXPECT_EQ(entry.identity->inode, facts.inode);
  EXPECT_EQ(entry.permissions.value_or(0) & 04000, 04000u);
  EXPECT_FALSE(entry.stored_fingerprint.has_value());
  EXPECT_EQ(entry.fingerprint(), scanned_entry("a.txt", path, own_facts(path), false).fingerprint());
  // UTIME_OMIT leaves the access time alone. 1000 seconds and 5 nanoseconds become 1000000000005
  // nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000, 5}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  const Entry touched = scanned_entry("a.txt", path, own_facts(path), false);
  EXPECT_EQ(touched.modified, "1000000000005");
  EXPECT_NE(touched.fingerprint(), entry.fingerprint());
}

TEST(ScannedEntry, FollowedLinkKeepsItsOwnFingerprint) {
  file_io::ScratchFolder folder;
  const auto target = folder.write("t.txt", "12345");
  const auto link = folder / "l";
  ASSERT_EQ(::symlink("t.txt", link.c_str()), 0);
  const EntryFacts facts = own_facts(link);
  // Both entries get the link's own facts. Following changes kind and size but must not change the
  // fingerprint.
  const Entry followed = scanned_entry("l", link, facts, true);
  const Entry plain = scanned_entry("l", link, facts, false);
  EXPECT_EQ(followed.kind, EntryKind::File);
  EXPECT_EQ(followed.size, 5u);
  EXPECT_FALSE(followed.identity.has_value());
  EXPECT_EQ(plain.kind, EntryKind::Symlink);
  EXPECT_EQ(plain.link_target, "t.txt");
  EXPECT_FALSE(plain.size.has_value());
  EXPECT_EQ(followed.fingerprint(), plain.fingerprint());
  // A link whose target is missing stays a link even when following is asked for.
  const auto broken = folder / "b";
  ASSERT_EQ(::symlink("missing", broken.c_str()), 0);
  EXPECT_EQ(scanned_entry("b", broken, own_facts(broken), true).kind, EntryKind::Symlink);
}

TEST(EntryFacts, TimesBefore1970AreUnknown) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("old", "");
  const timespec times[2] = {{0, UTIME_OMIT}, {-5, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  EXPECT_FALSE(own_facts(path).modified.has_value());
}

}  // namespace
}  // namespace quorvel::comparison::folder
