/*
 * Checks loading, paging, equality, digests and change detection on real files in a scratch
 * folder. Most tests pass a tiny in-memory limit to force paging, then edit or truncate the file
 * while the side still has it open. Since a side keeps the size it had at opening, such edits show
 * which bytes come from the cache, which are read again, and which side a Halt names.
 */
#include "engines/bytes/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engines/bytes/alignment.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::bytes {
namespace {

constexpr auto EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Each byte tells its page and its place in the page, so that a misplaced copy shows.
std::string paged_pattern(std::uint64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Byte 0 is 0, while byte 262,144, the first of page 1, is 31 + 100 = 131. The remainder by 251
  // doesn't line up with the page size, so the pages start at different values.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i >> PAGE_SHIFT) * 31 + (i % 251));
  return bytes;
}

// Opens without truncating or creating, so the file keeps its length and sides that already have
// it open see the new bytes. It returns void because the ASSERT macros need that.
void overwrite(const std::filesystem::path& path, std::uint64_t offset, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(FileBytes, DevNullIsAnEmptyFileThatIsNeverOpened) {
  // These spellings differ as strings but have the same components.
  for (const char* path : {"/dev/null", "/dev//null", "/dev/null/", "/dev/./null"}) {
    EXPECT_TRUE(is_dev_null(path)) << path;
    auto bytes = load(path, "left", 16);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->length(), 0u);
    EXPECT_FALSE(bytes->paged());
    EXPECT_EQ(identity(path), (Identity{0, std::nullopt}));
    // The digest of no input at all.
    EXPECT_EQ(file_sha256(path), EMPTY_DIGEST);
  }
  // A shared prefix is not enough: the last component must match whole.
  EXPECT_FALSE(is_dev_null("/dev/nullx"));
}

TEST(FileBytes, TheInMemoryLimitDecidesPaging) {
  file_io::ScratchFolder folder;
  // One file exactly at the limit of 64 and one a byte past it, to pin down that the limit is
  // inclusive.
  const auto at_limit = folder.write("a", std::string(64, 'a'));
  const auto past = folder.write("b", std::string(65, 'b'));
  auto held = load(at_limit, "left", 64);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->paged());
  EXPECT_EQ(held->in_memory(), std::string(64, 'a'));
  auto paged = load(past, "right", 64);
  ASSERT_TRUE(paged);
  EXPECT_TRUE(paged->paged());
  EXPECT_EQ(paged->length(), 65u);
  // Offsets 60 to 64 are the file's last five bytes, so the slice ends exactly at the length.
  EXPECT_EQ(paged->slice(60, 65), "bbbbb");
  EXPECT_EQ(paged->byte(64), 'b');
  auto missing = load(folder / "missing", "left", 64);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

TEST(FileBytes, PagesCoverTheFileAndTheOneAtItsEndIsEmpty) {
  file_io::ScratchFolder folder;
  const std::string content = paged_pattern(2 * PAGE_BYTES);
  const auto path = folder.write("two-pages", content);
  auto file = load(path, "left", 1);
  ASSERT_TRUE(file);
  // Three bytes before the page boundary: the slice of 10 has to join two pages, while the view
  // stops after 3.
  const std::uint64_t across = PAGE_BYTES - 3;
  EXPECT_EQ(file->slice(across, across + 10), content.substr(across, 10));
  auto view = file->view_from(across, 100);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->bytes.size(), 3u);
  // The end lies two bytes into page 1, so the view back stops at that page's start.
  auto before = file->view_before(PAGE_BYTES + 2, 100);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->bytes.size(), 2u);
  PagedFile pages("left", 2 * PAGE_BYTES, *file_io::File::open_read(path));
  // Page 2 starts exactly at the length, which is an empty page and not a failed read.
  auto end = pages.page(2);
  ASSERT_TRUE(end);
  EXPECT_TRUE((*end)->empty());
  auto last = pages.page(1);
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)->size(), PAGE_BYTES);
}

TEST(FileBytes, ThirtyThreePagesPushTheFirstOutOfTheCache) {
  file_io::ScratchFolder folder;
  const auto path = folder.write("pages", paged_pattern(33 * PAGE_BYTES));
  PagedFile pages("left", 33 * PAGE_BYTES, *file_io::File::open_read(path));
  // Fills the cache exactly, with page 0 the least recently used.
  for (std::uint64_t i = 0; i < 32; ++i) ASSERT_TRUE(pages.page(i));
  // Both pages change on disk only, so a first byte of 'c' means that the page was read again.
  overwrite(path, 0, "changed");
  overwrite(path, PAGE_BYTES, "changed");
  // Page 1 is used again, page 32 is read: page 0 is the least recently used and leaves.
  ASSERT_TRUE(pages.page(1));
  ASSERT_TRUE(pages.page(32));
  auto kept = pages.page(1);
  ASSERT_TRUE(kept);
  // Page 1 still starts with its old byte 131, where 'c' is 99.
  EXPECT_NE((*kept)->at(0), 'c');
  auto again = pages.page(0);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->at(0), 'c');
}

TEST(FileBytes, AFileThatShrinksIsReportedAsChanged) {
  file_io::ScratchFolder folder;
  const std::string content = paged_pattern(3 * PAGE_BYTES);
  const auto left_path = folder.write("left", content);
  // The extra byte makes the right side differ from the second page on.
  const auto right_path = folder.write("right", content.substr(0, PAGE_BYTES) + "x" + content.substr(PAGE_BYTES));
  auto left = load(left_path, "left", 1);
  auto right = load(right_path, "right", 1);
  ASSERT_TRUE(left && right);
  // Done after loading, so the left side still expects three pages, while page 1 has only 5 bytes
  // left and page 2 none.
  ASSERT_EQ(::truncate(left_path.c_str(), static_cast<off_t>(PAGE_BYTES + 5)), 0);
  ByteLimits limits{10'000, 67'108'864, 268'435'456, 65'536, 1'024, 1'048'576, 32, 1};
  auto alignment = align(*left, *right, limits);
  ASSERT_FALSE(alignment);
  EXPECT_EQ(alignment.error(), Halt::changed("left"));
  EXPECT_EQ(halt_error(alignment.error()).describe(),
            "The left file changed while it was compared. Compare the files again");
  EXPECT_EQ(halt_error(Halt::canceled()).describe(), "Comparison canceled");
  EXPECT_EQ(halt_error(alignment.error()).kind(), errors::AppError::Kind::ComparisonIncomplete);
}

TEST(FileBytes, SameBytesComparesPagedSidesToTheEnd) {
  file_io::ScratchFolder folder;
  const std::string content = paged_pattern(3 * PAGE_BYTES + 7);
  // Three full blocks and 7 bytes, so the last comparison is a short one.
  const auto left_path = folder.write("left", content);
  const auto right_path = folder.write("right", content);
  auto left = load(left_path, "left", 1);
  auto right = load(right_path, "right", 1);
  // The larger limit holds this copy whole, which covers a paged side against one in memory in
  // both orders.
  auto whole = load(right_path, "right", 4 * PAGE_BYTES);
  ASSERT_TRUE(left && right && whole);
  EXPECT_EQ(left->same_bytes(*right), true);
  EXPECT_EQ(left->same_bytes(*whole), true);
  EXPECT_EQ(whole->same_bytes(*left), true);
  EXPECT_EQ(FileBytes(std::string("ab")).same_bytes(FileBytes(std::string("ab"))), true);
  EXPECT_EQ(FileBytes(std::string("ab")).same_bytes(FileBytes(std::string("abc"))), false);
  // Changes the very last byte, so the difference shows only if the comparison runs to the end.
  overwrite(right_path, 3 * PAGE_BYTES + 6, "#");
  EXPECT_EQ(left->same_bytes(*right), false);
  // A side that shrinks while it is compared stops the comparison as changed.
  ASSERT_EQ(::truncate(right_path.c_str(), static_cast<off_t>(2 * PAGE_BYTES)), 0);
  // The lengths recorded at opening still agree and the first two blocks are equal, so the
  // comparison reaches the missing third block and fails there.
  EXPECT_EQ(left->same_bytes(*right), std::unexpected(Halt::changed("right")));
}

TEST(FileBytes, SameBytesComparesLongSidesInParts) {
  file_io::ScratchFolder folder;
  // Sparse files of zeros, long enough to be compared in four parts.
  constexpr std::uint64_t length = 67'108'864 + 3;
  const auto left_path = folder.write("left", "");
  const auto right_path = folder.write("right", "");
  ASSERT_EQ(::truncate(left_path.c_str(), static_cast<off_t>(length)), 0);
  ASSERT_EQ(::truncate(right_path.c_str(), static_cast<off_t>(length)), 0);
  auto left = load(left_path, "left", 1);
  auto right = load(right_path, "right", 1);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->same_bytes(*right), true);
  // One difference each for the last part, the first and the third: half the length is 33,554,433,
  // one byte past the third part's start.
  for (const std::uint64_t at : {length - 1, std::uint64_t{5}, length / 2}) {
    overwrite(right_path, at, "#");
    EXPECT_EQ(left->same_bytes(*right), false) << at;
    // The length is given because a view built from the literal alone would stop at the zero and
    // be empty. Writing the zero back makes the files equal for the next round.
    overwrite(right_path, at, std::string_view("\0", 1));
  }
  EXPECT_EQ(left->same_bytes(*right), true);
  // A side cut short in its last part stops the comparison as changed.
  ASSERT_EQ(::truncate(left_path.c_str(), static_cast<off_t>(length - 100)), 0);
  // The other three parts are equal, so no difference can stop the last one before it meets the
  // missing bytes.
  EXPECT_EQ(left->same_bytes(*right), std::unexpected(Halt::changed("left")));
}

TEST(FileBytes, PagedAndInMemoryAlignmentsAgree) {
  file_io::ScratchFolder folder;
  std::string left = paged_pattern(2 * PAGE_BYTES + 1000);
  std::string right = left;
  // Inserts 22 bytes from two before the boundary, so the insertion itself spans two pages.
  right.insert(PAGE_BYTES - 2, "across a page boundary");
  // The exclusive or with a nonzero value is sure to change the byte. It is a replacement, so it
  // adds to neither of the totals checked at the end.
  right[PAGE_BYTES + 4000] ^= 0x55;
  right.erase(2 * PAGE_BYTES - 10, 20);
  const auto left_path = folder.write("left", left);
  const auto right_path = folder.write("right", right);
  ByteLimits limits{10'000, 67'108'864, 268'435'456, 65'536, 1'024, 1'048'576, 32, 67'108'864};
  auto held = align(FileBytes(left), FileBytes(right), limits);
  // The held alignment is done by now, so the lower limit applies to the paged one alone.
  limits.in_memory_limit = 100;
  auto left_pages = load(left_path, "left", limits.in_memory_limit);
  auto right_pages = load(right_path, "right", limits.in_memory_limit);
  ASSERT_TRUE(left_pages && right_pages && held);
  auto paged = align(*left_pages, *right_pages, limits);
  ASSERT_TRUE(paged);
  // How a side is stored must not show in the result: the same ranges and segments are expected
  // from both forms.
  EXPECT_EQ(paged->ranges, held->ranges);
  EXPECT_EQ(paged->segments, held->segments);
  EXPECT_EQ(held->inserted_bytes, 22u);
  EXPECT_EQ(held->deleted_bytes, 20u);
}

TEST(FileBytes, IdentitiesAndDigests) {
  // A missing time is a value of its own and doesn't match a present one, even with equal sizes.
  EXPECT_NE((Identity{5, std::pair<std::int64_t, std::int64_t>{1, 2}}), (Identity{5, std::nullopt}));
  EXPECT_EQ((Identity{5, std::nullopt}), (Identity{5, std::nullopt}));
  file_io::ScratchFolder folder;
  const auto path = folder.write("abc", "abc");
  auto id = identity(path);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size, 3u);
  EXPECT_TRUE(id->time);
  EXPECT_EQ(file_sha256(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that can't be opened gives an error, not the digest of empty content.
  EXPECT_FALSE(file_sha256(folder / "missing"));
  EXPECT_FALSE(identity(folder / "missing"));
}

}  // namespace
}  // namespace quorvel::comparison::bytes
