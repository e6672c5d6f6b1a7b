/*
 * Runs the hashing and side-by-side reading functions on real files in scratch folders, comparing
 * their digests, byte counts and error texts with known answers. Most tests write a file, freeze
 * its status into an entry, then call the reader, some after removing or locking the file in
 * between. A read call that keeps failing with EINTR is passed in where retries matter. Hashing an
 * entry leaves its digest in a process-wide cache, so the order of calls inside a test decides
 * which path is taken.
 */
#include "engines/folder/comparison/content_reading.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The status is taken once, here, so an entry keeps naming the old version when a test later
// changes or removes the file. As lstat is used, a link would be described itself and not its
// target.
Entry entry_of(const std::filesystem::path& path) {
  struct stat status{};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return scanned_entry(path.filename().string(), path.string(), EntryFacts::of(status), false);
}

const CancelCheck never = [] { return false; };

// A read that a signal interrupts every other call.
thread_local int interruptions = 0;
// Even counts fail and odd ones read, so after a reset to 0 the first call is always the
// interrupted one. The counter is per thread, so sides read on different threads do not race on
// it.
ssize_t interrupted_read(int fd, void* buffer, std::size_t count) {
  if (interruptions++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, count);
}

TEST(Hashing, DigestsAndByteCounts) {
  file_io::ScratchFolder root;
  ByteCount bytes{0};
  EXPECT_EQ(hash_file_with_cache(root.write("empty", "").string(), never, false, &bytes), std::string(empty_digest));
  EXPECT_EQ(hash_file_with_cache(root.write("abc", "abc").string(), never, false, &bytes), std::string(abc_digest));
  // The empty file adds 0 and the other 3, and both go into the same counter.
  EXPECT_EQ(bytes.load(), 3u);
}

TEST(Hashing, AnInterruptedReadIsRetried) {
  file_io::ScratchFolder root;
  const auto path = root.write("abc", "abc");
  interruptions = 0;
  const auto digest = hash_file_with_cache(path.string(), never, false, nullptr, &interrupted_read);
  ASSERT_TRUE(digest.has_value()) << digest.error().describe();
  EXPECT_EQ(*digest, abc_digest);
  // One failed call and one that read the data are the least that can yield the right digest.
  EXPECT_GE(interruptions, 2);
}

TEST(Hashing, ACachedDigestIsNotReadAgainButCounted) {
  file_io::ScratchFolder root;
  const Entry entry = entry_of(root.write("kept", "abc"));
  // This first call fills the cache; it passes no counter, so the 3 bytes seen below come from the
  // second call alone.
  ASSERT_TRUE(entry_hash_counting(entry, never, nullptr).has_value());
  ByteCount bytes{0};
  ::chmod(entry.path.c_str(), 0);  // unreadable now: only the cache can answer
  EXPECT_EQ(entry_hash_counting(entry, never, &bytes), std::string(abc_digest));
  EXPECT_EQ(bytes.load(), 3u);
}

TEST(Hashing, FailuresAndCancellation) {
  file_io::ScratchFolder root;
  const auto path = root.write("a", "abc").string();
  // Even a three-byte file reaches a cancellation check before its digest is handed back.
  EXPECT_EQ(hash_file_with_cache(path, [] { return true; }, false, nullptr).error().message(), "Comparison canceled");
  const auto missing = hash_file_with_cache((root / "missing").string(), never, false, nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  // Nothing writes to the pipe, so an open that waited for a writer would hang the test here. What
  // is not a regular file is reported as changed.
  const auto pipe = hash_file_with_cache((root / "pipe").string(), never, false, nullptr);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error().message(), (root / "pipe").string() + " changed while it was being compared; rescan to compare it again");
  Entry member;
  // No digest is set on this member, and a member's digest is taken as recorded, so the call has
  // to fail.
  member.archive_member = true;
  EXPECT_EQ(entry_hash_counting(member, never, nullptr).error().message(), "The archive entry has no content to compare");
}

TEST(PairedReading, FirstDifferingByte) {
  struct Case {
    std::string left, right;
    PairAnswer answer;
  };
  const std::string big(5 << 20, 'x');
  std::string big_changed = big;
  // Index 4,194,304 is the first byte past one full read buffer, so the change sits in the second
  // round. Counted from 1, index 4,194,314 becomes the answer 4,194,315.
  big_changed[4'194'304 + 10] = 'y';
  const Case cases[] = {{"", "", std::nullopt},          {"abc", "abc", std::nullopt}, {"abc", "xbc", 1},
                        {"abc", "abd", 3},               {big, big, std::nullopt},     {big, big_changed, 4'194'315}};
  int n = 0;
  for (const Case& c : cases) {
    file_io::ScratchFolder root;
    const Entry left = entry_of(root.write("l" + std::to_string(n), c.left));
    const Entry right = entry_of(root.write("r" + std::to_string(n), c.right));
    ++n;
    ASSERT_TRUE(can_read_together(left, right));
    ByteCount bytes{0};
    interruptions = 0;
    const auto answer = read_together(left, right, never, bytes, &interrupted_read);
    ASSERT_TRUE(answer.has_value()) << answer.error().error.describe();
    EXPECT_EQ(*answer, c.answer) << n;
    // Both sides count in full even when the first byte differs: "abc" against "xbc" gives 6.
    EXPECT_EQ(bytes.load(), 2 * c.left.size()) << n;
  }
}

TEST(PairedReading, FailuresNameTheirSide) {
  file_io::ScratchFolder root;
  const Entry left = entry_of(root.write("l", "abc"));
  const Entry right = entry_of(root.write("r", "abd"));
  // Removed after its entry was made, so the failure comes from the reading and not from entry_of.
  std::filesystem::remove(root / "r");
  ByteCount bytes{0};
  const auto gone = read_together(left, right, never, bytes);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().side, "right");
  root.write("r", "abcd");
  // The sizes are now 3 and 4, a pair that can_read_together would turn down; called directly, the
  // reader puts the failure on the right.
  const auto grown = read_together(left, entry_of(root / "r"), never, bytes);
  EXPECT_EQ(grown.error().side, "right");
  const auto cancelled = read_together(left, left, [] { return true; }, bytes);
  // Cancellation belongs to neither file, yet it is reported under the left side.
  EXPECT_EQ(cancelled.error().side, "left");
  EXPECT_EQ(cancelled.error().error.message(), "Comparison canceled");
}

TEST(PairedReading, AHashedSideIsNotReadTogether) {
  file_io::ScratchFolder root;
  const Entry left = entry_of(root.write("l", "same"));
  const Entry right = entry_of(root.write("r", "same"));
  ASSERT_TRUE(can_read_together(left, right));
  ASSERT_TRUE(entry_hash_counting(left, never, nullptr).has_value());
  // One cached digest is enough to refuse paired reading, as only the other side still needs a
  // read to compare digests.
  EXPECT_FALSE(can_read_together(left, right));
  const auto both = hashes_of_both(left, right, never, nullptr);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->first, both->second);
}

}  // namespace
}  // namespace quorvel::comparison::folder
