/*
 * Runs whole comparisons on files written to a scratch folder and checks the ranges, rows, counts,
 * sentences and digests that come back. The cache outlives a single call, so a result depends on
 * the calls made before it: a pair met first leaves an entry without digests, and meeting it again
 * hashes both sides and replaces that entry. Several tests tell a cached or taken-over result from
 * a fresh one by letting the files hold something else than the expected answer. The tests start
 * from one set of default options and change only the field they are about.
 */
#include "engines/bytes/byte_comparison.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engines/bytes/comparison_cache.hpp"
#include "base/encodings/sha256.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::bytes {
namespace {

ByteCompareOptions compare_options() {
  // Both aggregates are filled by position, so the values must follow the field order: at most
  // 10,000 ranges, searched regions of 65,536 bytes, blocks of 32 bytes at least. A field inserted
  // in either struct would shift the values after it without an error where the types agree.
  return ByteCompareOptions{std::nullopt, std::nullopt,
                            ByteLimits{10'000, 67'108'864, 268'435'456, 65'536, 1'024, 1'048'576, 32, 67'108'864},
                            std::nullopt, std::nullopt};
}

ByteComparison compared(const std::filesystem::path& left, const std::filesystem::path& right,
                        ByteCompareOptions options = compare_options()) {
  auto comparison = compare_files(left, right, std::move(options));
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failure the test goes on with an empty comparison, so callers that index `ranges` check its
  // size first or use at().
  EXPECT_TRUE(comparison) << (comparison ? "" : comparison.error().describe());
  return comparison ? std::move(*comparison) : ByteComparison{};
}

// Sets a file's modification time, to rewrite it without changing its identity.
void set_mtime(const std::filesystem::path& path, const struct stat& status) {
  // utimensat takes the access time first and the modification time second, both to the
  // nanosecond. Restoring whole seconds only could leave the file with another modification time.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ByteComparison, IdenticalFilesAreNotAlignedAndComeBackFromTheCache) {
  file_io::ScratchFolder folder;
  const auto a = folder.write("a", std::string(33, 'x'));
  const auto b = folder.write("b", std::string(33, 'x'));
  const ByteComparison first = compared(a, b);
  EXPECT_TRUE(first.ranges.empty());
  EXPECT_TRUE(first.complete);
  // 33 bytes fill two rows of 16 and leave one byte for a third.
  EXPECT_EQ(first.total_rows, 3u);
  EXPECT_EQ(first.shown_rows, 3u);
  EXPECT_EQ(first.summary, domain::ComparisonSummary{});
  EXPECT_EQ(first.key.size(), 64u);
  // Met once, the pair is compared without its digests.
  EXPECT_EQ(first.digests, std::nullopt);
  // Holding the entry keeps the old object alive, so a replacement cannot be given the same
  // address and the pointer comparison below proves that the entry was replaced.
  const auto entry = cached(first.key);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->segments.size(), 1u);
  EXPECT_EQ(entry->left_path, a.string());
  // Met again, it is hashed: an entry without digests proves nothing of what the files now hold,
  // so it is compared anew, and from then on found in the cache.
  const auto digest = file_sha256(a);
  ASSERT_TRUE(digest);
  const ByteComparison second = compared(a, b);
  EXPECT_EQ(second.key, first.key);
  EXPECT_EQ(second.digests, std::pair(*digest, *digest));
  EXPECT_NE(cached(first.key), entry);
  const auto digested = cached(first.key);
  EXPECT_EQ(compared(a, b).key, first.key);
  // The same pointer as before shows that the third comparison was answered from the entry and
  // stored no new one.
  EXPECT_EQ(cached(first.key), digested);
}

TEST(ByteComparison, EqualFilesComparedInPagesAreIdentical) {
  file_io::ScratchFolder folder;
  std::string bytes(700'000, '\0');
  // The i / 517 term shifts the pattern every 517 bytes, so it does not simply repeat every 256
  // and pages mixed up with one another would be unlikely to compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + i / 517) & 0xFF);
  std::string last = bytes;
  last.back() = 'x';
  const auto a = folder.write("paged-a", bytes);
  const auto b = folder.write("paged-b", bytes);
  const auto c = folder.write("paged-c", last);
  ByteCompareOptions paged = compare_options();
  // Far below the 700,000 bytes of each file, so that both sides are read in pages instead of into
  // memory.
  paged.limits.in_memory_limit = 1'000;
  const ByteComparison same = compared(a, b, paged);
  EXPECT_TRUE(same.ranges.empty());
  // 700,000 / 16 = 43,750 rows, with no partly filled one at the end.
  EXPECT_EQ(same.total_rows, 43'750u);
  const ByteComparison differing = compared(a, c, paged);
  ASSERT_EQ(differing.ranges.size(), 1u);
  // Only the very last byte differs, so a comparison that stopped short of the last page's end
  // would find nothing.
  EXPECT_EQ(differing.ranges[0].left_offset, 699'999u);
}

TEST(ByteComparison, EmptyFilesHaveNothingToShow) {
  file_io::ScratchFolder folder;
  // The device reads as empty, so an empty regular file is paired with a path that is not a
  // regular file.
  const ByteComparison empty = compared(folder.write("a", ""), "/dev/null");
  EXPECT_TRUE(empty.ranges.empty());
  EXPECT_TRUE(empty.warnings.empty());
  EXPECT_TRUE(empty.notes.empty());
  EXPECT_EQ(empty.total_rows, 0u);
  // The method follows from the notes: without one, the record says aligned even though there was
  // nothing to align.
  EXPECT_EQ(comparison_record(empty).method, domain::ByteMethod::Aligned);
}

TEST(ByteComparison, ARewriteOfTheSameSizeAndTimeIsComparedAnew) {
  file_io::ScratchFolder folder;
  const auto a = folder.write("a", "0123456789");
  const auto b = folder.write("b", "0123456789");
  struct stat before {};
  // The times must be taken before the rewrite below, which would otherwise replace the ones to
  // restore.
  ASSERT_EQ(::stat(b.c_str(), &before), 0);
  // Leaves an entry that says the files are equal. The next comparison has to disregard it
  // although size and modification time are unchanged.
  EXPECT_TRUE(compared(a, b).ranges.empty());
  folder.write("b", "0123X56789");
  set_mtime(b, before);
  const ByteComparison again = compared(a, b);
  ASSERT_EQ(again.ranges.size(), 1u);
  EXPECT_EQ(again.ranges[0].left_offset, 4u);
  // Told digests that stay the same, the comparison finds its entry again while the files keep
  // their identities, whatever they now hold.
  ByteCompareOptions told = compare_options();
  // These are not real digests and are taken as given. They differ from those of the entry just
  // made, so the first call with them compares the files anew and finds the one range.
  told.known_digests = std::pair{std::string("d1"), std::string("d2")};
  ASSERT_EQ(compared(a, b, told).ranges.size(), 1u);
  folder.write("b", "0123456789");
  set_mtime(b, before);
  // Both files now hold the same bytes, so the one range can only come from the entry made under
  // d1 and d2.
  EXPECT_EQ(compared(a, b, told).ranges.size(), 1u);
}

TEST(ByteComparison, ANinthPairPushesTheLeastRecentlyUsedOut) {
  file_io::ScratchFolder folder;
  std::vector<std::string> keys;
  for (int i = 0; i < 9; ++i) {
    const auto left = folder.write("l" + std::to_string(i), "left " + std::to_string(i));
    const auto right = folder.write("r" + std::to_string(i), "right " + std::to_string(i));
    keys.push_back(compared(left, right).key);
    // A lookup moves its entry to the front. Here it is the only one of this test's pairs, so the
    // order stays that of insertion; looked up later, the first pair would survive and another be
    // pushed out.
    if (i == 0) {
      ASSERT_NE(cached(keys[0]), nullptr);
    }
  }
  EXPECT_EQ(cached(keys[0]), nullptr);
  // With nine pairs added and the first gone, the other eight must all remain. A hit only reorders
  // the entries, so checking one cannot push out another.
  for (int i = 1; i < 9; ++i) EXPECT_NE(cached(keys[static_cast<std::size_t>(i)]), nullptr) << i;
}

TEST(ByteComparison, RangesCarryExcerptsRowsAndCounts) {
  file_io::ScratchFolder folder;
  std::string left(80, '.');
  std::string right = left;
  // Three differences of distinct shapes: one byte at offset 31, which lies in row 31 / 16 = 1; 17
  // bytes from offset 48, one more than an excerpt shows; and three bytes inserted before offset
  // 70, which have no counterpart on the left.
  right.replace(0x1F, 1, "#");
  right.replace(0x30, 17, std::string(17, '+'));
  right.insert(70, "abc");
  const ByteComparison c = compared(folder.write("a", left), folder.write("b", right));
  ASSERT_EQ(c.ranges.size(), 3u);
  EXPECT_EQ(c.ranges[0].left_bytes, "2E");
  EXPECT_EQ(c.ranges[0].right_bytes, "23");
  EXPECT_EQ(c.ranges[0].row, 1u);
  EXPECT_EQ(c.ranges[1].left_length, 17u);
  EXPECT_EQ(c.ranges[1].right_bytes, "2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B 2B …");
  EXPECT_EQ(c.ranges[2].kind, RangeKind::Inserted);
  EXPECT_EQ(c.ranges[2].left_bytes, "");
  EXPECT_EQ(c.summary.changed, 2u);
  EXPECT_EQ(c.summary.added, 1u);
  EXPECT_EQ(c.summary.total, 3u);
  // 1 + 17 bytes changed in place; the three inserted bytes are counted apart.
  EXPECT_EQ(c.changed_bytes, 18u);
  EXPECT_EQ(c.inserted_bytes, 3u);
  EXPECT_EQ(comparison_record(c).ranges, 3u);
  EXPECT_EQ(comparison_record(c).method, domain::ByteMethod::Aligned);
}

TEST(ByteComparison, ALimitReportsTheFirstRangesAndTheRowsAroundThem) {
  file_io::ScratchFolder folder;
  std::string left(400, '.');
  std::string right = left;
  // With 16 bytes a row these offsets lie in rows 0, 6 and 24 of 25, so each limit needs a
  // different number of rows.
  for (const std::size_t at : {5u, 100u, 390u}) right[at] = '#';
  const auto a = folder.write("a", left);
  const auto b = folder.write("b", right);
  ByteCompareOptions one = compare_options();
  one.limit = 1;
  const ByteComparison first = compared(a, b, one);
  ASSERT_EQ(first.ranges.size(), 1u);
  // The limit shortens the reported ranges only; the summary still counts all three.
  EXPECT_EQ(first.summary.changed, 3u);
  EXPECT_EQ(first.shown_rows, 5u);
  EXPECT_EQ(first.total_rows, 25u);
  ByteCompareOptions none = compare_options();
  // Zero is a limit of its own and shows no rows, unlike an absent limit, which reports
  // everything.
  none.limit = 0;
  EXPECT_EQ(compared(a, b, none).shown_rows, 0u);
  ByteCompareOptions two = compare_options();
  two.limit = 2;
  EXPECT_EQ(compared(a, b, two).shown_rows, 11u);
}

TEST(ByteComparison, TheRangeLimitWarnsAndTheNotesSayWhatWasNotAligned) {
  file_io::ScratchFolder folder;
  std::string left;
  std::string right;
  // Each round adds eight equal bytes and a differing one, so difference k, counted from 0, lies
  // at 9k + 8. Any 32 bytes of the left hold an x, which the right lacks, so no block can serve as
  // an anchor, and the two sides together hold 180,036 bytes, more than the 65,536 of a searched
  // region.
  for (int i = 0; i < 10'002; ++i) {
    left += "........x";
    right += "........y";
  }
  const ByteComparison c = compared(folder.write("a", left), folder.write("b", right));
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.ranges.size(), 10'000u);
  // 0x15F98 is 90,008 = 9 * 10,000 + 8, the offset of the first difference past the 10,000
  // recorded.
  EXPECT_EQ(c.warnings, (std::vector<std::string>{"Only the first 10,000 byte differences are reported; the files were not "
                                                  "compared from 0x00015F98 on the left and 0x00015F98 on the right"}));
  EXPECT_EQ(c.notes, (std::vector<std::string>{"Insertions and deletions were aligned; one changed region too large or "
                                               "too different to align was compared byte by byte at the same positions"}));
  EXPECT_EQ(c.summary.warnings, 1u);
  EXPECT_EQ(c.summary.unverified_warnings, 1u);
  // The 10,000 changed ranges and the one warning.
  EXPECT_EQ(c.summary.total, 10'001u);
  EXPECT_EQ(comparison_record(c).method, domain::ByteMethod::Offset);
  EXPECT_FALSE(comparison_record(c).complete);
}

TEST(ByteComparison, ExcerptsShowSixteenBytesAtMost) {
  // The length is passed because the literal starts with a zero byte, at which a string made from
  // the pointer alone would end.
  const FileBytes side(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\xff\x10", 17));
  EXPECT_EQ(excerpt(side, 0, 16), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF");
  EXPECT_EQ(excerpt(side, 0, 17), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF …");
  EXPECT_EQ(excerpt(side, 3, 0), "");
}

TEST(ByteComparison, TakesOverContentReadBeforeWhileTheFileIsUnchanged) {
  file_io::ScratchFolder folder;
  const auto a = folder.write("a", "abc");
  const auto b = folder.write("b", "abd");
  auto id = identity(a);
  ASSERT_TRUE(id);
  ByteCompareOptions given = compare_options();
  // Content that differs from the file shows that it was used instead of the file.
  given.left_content = ReadContent{"abe", *id};
  given.known_digests = std::pair{std::string("given"), std::string("b")};
  // 0x65 is the e of the content given; the file itself holds c, 0x63.
  EXPECT_EQ(compared(a, b, given).ranges.at(0).left_bytes, "65");
  ByteCompareOptions stale = compare_options();
  stale.left_content = ReadContent{"abe", Identity{3, std::nullopt}};
  // Other digests than in the first call, so that its entry cannot answer for the same two files.
  // The range must then come from reading the file, as the identity given is not the file's.
  stale.known_digests = std::pair{std::string("stale"), std::string("b")};
  EXPECT_EQ(compared(a, b, stale).ranges.at(0).left_bytes, "63");
}

TEST(ByteComparison, SidesTakenOverAreHashedOnlyWhenMetAgain) {
  file_io::ScratchFolder folder;
  std::string bytes(200'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
  std::string changed = bytes;
  changed[150'000] = 'x';
  const auto a = folder.write("hashed-a", bytes);
  const auto b = folder.write("hashed-b", changed);
  auto known = file_sha256(a);
  auto other = file_sha256(b);
  ASSERT_TRUE(known && other);
  const auto taking_over = [&](const std::string& left, const std::string& right) {
    ByteCompareOptions options = compare_options();
    // The identity is taken from the file at each call, so the content counts as current even
    // where its bytes are not the file's.
    options.left_content = ReadContent{left, *identity(a)};
    options.right_content = ReadContent{right, *identity(b)};
    return options;
  };
  const ByteComparison first = compared(a, b, taking_over(bytes, changed));
  EXPECT_EQ(first.digests, std::nullopt);
  ASSERT_EQ(first.ranges.size(), 1u);
  EXPECT_EQ(first.ranges[0].left_offset, 150'000u);
  // Met again, the content taken over is hashed, not the files: content that differs from the
  // files shows it.
  std::string other_changed = changed;
  other_changed[10] = 'y';
  const ByteComparison hashed = compared(a, b, taking_over(bytes, other_changed));
  // The right digest is that of the bytes handed over, with the changes at 10 and 150,000, and not
  // that of the file on disk.
  EXPECT_EQ(hashed.digests, std::pair(*known, encodings::sha256_hex(other_changed)));
  EXPECT_EQ(hashed.key, first.key);
  EXPECT_EQ(hashed.ranges.size(), 2u);
  // Given the digests the entry was made under, the comparison finds it again.
  ByteCompareOptions digested = compare_options();
  digested.known_digests = hashed.digests;
  // No content is handed over this time and the files differ at one place only, so two ranges can
  // only come from the cache.
  const ByteComparison again = compared(a, b, digested);
  EXPECT_EQ(again.key, hashed.key);
  EXPECT_EQ(again.ranges, hashed.ranges);
  // Equal bytes taken over are identical without digests.
  const auto c = folder.write("hashed-c", bytes);
  ByteCompareOptions equal = compare_options();
  equal.left_content = ReadContent{bytes, *identity(a)};
  equal.right_content = ReadContent{bytes, *identity(c)};
  const ByteComparison same = compared(a, c, std::move(equal));
  EXPECT_EQ(same.digests, std::nullopt);
  EXPECT_TRUE(same.ranges.empty());
  EXPECT_EQ(same.total_rows, 12'500u);
}

TEST(ByteComparison, FailuresBeforeAnyAlignment) {
  file_io::ScratchFolder folder;
  const auto a = folder.write("a", "abc");
  // The left file exists, so the failure is due to the right side alone.
  auto missing = compare_files(a, folder / "missing", compare_options());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::comparison::bytes
