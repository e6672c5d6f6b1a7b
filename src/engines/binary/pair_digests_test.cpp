#include "engines/binary/pair_digests.hpp"

#include <gtest/gtest.h>

#include "engines/bytes/file_bytes.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::binary {
namespace {

// Bytes that do not repeat within a chunk, so that a change anywhere shows in the digest.
std::string counting(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

void expect_digests_of_each(const std::filesystem::path& left, const std::filesystem::path& right) {
  auto pair = pair_sha256(left, right);
  ASSERT_TRUE(pair) << pair.error().describe();
  auto left_alone = bytes::file_sha256(left);
  auto right_alone = bytes::file_sha256(right);
  ASSERT_TRUE(left_alone && right_alone);
  EXPECT_EQ(pair->first, *left_alone);
  EXPECT_EQ(pair->second, *right_alone);
}

TEST(PairDigests, EqualFilesHashAlike) {
  file_io::ScratchFolder folder;
  // Past several chunks and the ring, ending inside a chunk.
  const std::string bytes = counting(11 * 1'048'576 + 4'097);
  expect_digests_of_each(folder.write("a", bytes), folder.write("b", bytes));
  expect_digests_of_each(folder.write("empty-a", ""), folder.write("empty-b", ""));
}

TEST(PairDigests, TheRightTakesOverWhereTheFilesPart) {
  file_io::ScratchFolder folder;
  const std::string bytes = counting(11 * 1'048'576 + 4'097);
  const auto left = folder.write("left", bytes);
  // In the first chunk, in a chunk after the ring has turned, at a chunk's first and last byte.
  for (const std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{9 * 1'048'576 + 12'345},
                               std::size_t{3 * 1'048'576}, std::size_t{5 * 1'048'576 - 1}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    SCOPED_TRACE(at);
    expect_digests_of_each(left, folder.write("right", changed));
  }
}

TEST(PairDigests, FilesOfDifferentSizesAndDevNull) {
  file_io::ScratchFolder folder;
  const std::string bytes = counting(2 * 1'048'576 + 5);
  const auto left = folder.write("left", bytes);
  expect_digests_of_each(left, folder.write("shorter", bytes.substr(0, bytes.size() - 1)));
  expect_digests_of_each(left, "/dev/null");
  auto missing = pair_sha256(left, folder / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

}  // namespace
}  // namespace quorvel::comparison::binary
