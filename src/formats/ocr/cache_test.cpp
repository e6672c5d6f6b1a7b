/*
 * Exercises the in-memory text cache through real files and hand-made identities. The cache is
 * shared by the process, so the tests that fill it empty it first and last; without that their
 * exact byte totals would depend on what ran before.
 */
#include "formats/ocr/cache.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::ocr {
namespace {

TEST(OcrMemoryCache, KeepsTextsByFileAndPage) {
  forget_everything();
  file_io::ScratchFolder folder;
  const auto path = folder.write("scan.pdf", "%PDF-1.4");
  auto identity = FileIdentity::of(path);
  ASSERT_TRUE(identity);
  EXPECT_FALSE(cached(*identity, 0));
  remember(*identity, 0, "first");
  remember(*identity, 0, "second");
  remember(*identity, IMAGE_PAGE, "image");
  EXPECT_EQ(cached(*identity, 0), "second");
  EXPECT_EQ(cached(*identity, IMAGE_PAGE), "image");
  EXPECT_FALSE(cached(*identity, 1));
  // Replaced texts stay counted.
  EXPECT_EQ(remembered_bytes(), 5U + 6U + 5U);
  // The same file by another spelling of its path is the same file.
  auto again = FileIdentity::of(folder.path() / "." / "scan.pdf");
  ASSERT_TRUE(again);
  EXPECT_EQ(cached(*again, 0), "second");
  // A changed modification time is another file.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 5}};
  // The access time is left alone and the content is unchanged, so the new modification time alone
  // must make the identity differ.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto touched = FileIdentity::of(path);
  ASSERT_TRUE(touched);
  EXPECT_FALSE(cached(*touched, 0));
  EXPECT_FALSE(FileIdentity::of(folder / "missing"));
  forget_everything();
}

TEST(OcrMemoryCache, EmptiesWholeWhenItWouldPass32MiB) {
  forget_everything();
  // The cache does not look at the disk, so an identity for a file that need not exist will do.
  FileIdentity identity{"/nowhere/a.png", std::nullopt, 1};
  remember(identity, 0, std::string(MEMORY_LIMIT - 10, 'a'));
  // Reaching the limit exactly is allowed: both texts stay.
  remember(identity, 1, std::string(10, 'b'));
  EXPECT_EQ(remembered_bytes(), MEMORY_LIMIT);
  EXPECT_TRUE(cached(identity, 0));
  // One byte more passes the limit, so both earlier texts go and the total starts again at 1.
  remember(identity, 2, "c");
  EXPECT_FALSE(cached(identity, 0));
  EXPECT_EQ(cached(identity, 2), "c");
  EXPECT_EQ(remembered_bytes(), 1U);
  // A text larger than the limit empties the cache and is then kept.
  remember(identity, 3, std::string(MEMORY_LIMIT + 1, 'd'));
  EXPECT_FALSE(cached(identity, 2));
  EXPECT_TRUE(cached(identity, 3));
  EXPECT_EQ(remembered_bytes(), MEMORY_LIMIT + 1);
  forget_everything();
}

TEST(OcrMemoryCache, RecognizerVersionNamesTheSystemRelease) {
  EXPECT_TRUE(recognizer_version().starts_with("vision-accurate-4:"));
  EXPECT_GT(recognizer_version().size(), std::string_view("vision-accurate-4:").size());
}

}  // namespace
}  // namespace quorvel::comparison::ocr
