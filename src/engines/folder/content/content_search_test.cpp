/*
 * Tests the content search over memory and over real files, with chunk sizes small enough to cut
 * matches and UTF-16 units apart. Each test passes the carry length of the same text its pattern
 * was made from.
 */
#include "engines/folder/content/content_search.hpp"

#include <re2/re2.h>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_content {
namespace {

TEST(ContentSearch, MatchesAcrossChunksAndInUtf16) {
  const auto pattern = content_pattern("Hello");
  ASSERT_NE(pattern, nullptr);
  const std::size_t carry = carry_length("Hello");
  const std::string text = std::string(100, 'x') + "HELLO" + std::string(100, 'y');
  // HELLO starts at byte 100, so chunks of 101 and 102 bytes cut it after one and two letters.
  for (std::size_t chunk : {2u, 3u, 7u, 101u, 102u, 1000u}) EXPECT_TRUE(bytes_contain(text, *pattern, carry, chunk)) << chunk;
  std::string utf16be("\xFE\xFF", 2);
  for (char c : std::string("say hello")) utf16be += std::string("\0", 1) + c;
  for (std::size_t chunk : {2u, 3u, 5u}) EXPECT_TRUE(bytes_contain(utf16be, *pattern, carry, chunk)) << chunk;
  EXPECT_FALSE(bytes_contain("hell o", *pattern, carry, 2));
  EXPECT_TRUE(bytes_contain("a.b", *content_pattern("."), carry_length("."), 2));
  EXPECT_FALSE(bytes_contain("ab", *content_pattern("."), carry_length("."), 2));
}

TEST(ContentSearch, ReadsRegularFilesInChunks) {
  file_io::ScratchFolder folder;
  const auto pattern = content_pattern("needle");
  const auto path = folder.write("big", std::string(50, 'a') + "NeedLe" + std::string(50, 'b'));
  // The match starts at byte 50, past the first read of at most 48 bytes.
  EXPECT_TRUE(file_contains(path, *pattern, carry_length("needle"), 48));
  EXPECT_FALSE(file_contains(folder / "missing", *pattern, carry_length("needle")));
  EXPECT_FALSE(file_contains(folder.path(), *pattern, carry_length("needle")));
}

}  // namespace
}  // namespace quorvel::comparison::folder_content
