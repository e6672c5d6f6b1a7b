/*
 * Drives the buffer up to its limit, far past it and into a folder that does not exist, comparing
 * its content with a string built alongside. The spill folder is a scratch one, so a file left
 * there under a name would be noticed.
 */
#include "base/file_io/spill_buffer.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::file_io {
namespace {

TEST(SpillBuffer, StaysInMemoryUpToItsLimit) {
  const ScratchFolder scratch;
  SpillBuffer buffer(8, scratch.path());
  ASSERT_TRUE(buffer.append("1234"));
  ASSERT_TRUE(buffer.append("5678"));
  EXPECT_FALSE(buffer.spilled());
  EXPECT_EQ(buffer.size(), 8u);
  EXPECT_EQ(buffer.read_all(), "12345678");
}

TEST(SpillBuffer, PastItsLimitGoesToAFileNobodyElseSees) {
  const ScratchFolder scratch;
  SpillBuffer buffer(8, scratch.path());
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Every seventh piece has over 5000 bytes; together they make about 2.16 million, enough to
    // flush the 1 MiB batch twice.
    const std::string piece = std::to_string(i) + (i % 7 == 0 ? std::string(5000, 'x') : std::string("\n"));
    ASSERT_TRUE(buffer.append(piece));
    expected += piece;
  }
  // Larger than a batch, so it is written directly, and "end" then waits in memory behind it.
  const std::string large(3 << 20, 'L');
  ASSERT_TRUE(buffer.append(large));
  expected += large;
  ASSERT_TRUE(buffer.append("end"));
  expected += "end";
  EXPECT_TRUE(buffer.spilled());
  EXPECT_EQ(buffer.size(), expected.size());
  // Has to come before the copy below, which is made in the same folder.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  EXPECT_EQ(buffer.read_all(), expected);

  const std::filesystem::path copy = scratch / "copy";
  {
    auto out = File::open(copy, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(out);
    ASSERT_TRUE(buffer.write_to(out->fd()));
  }
  EXPECT_EQ(file_content(copy), expected);
}

TEST(SpillBuffer, AFolderThatCannotHoldTheFileFailsTheAppend) {
  const ScratchFolder scratch;
  SpillBuffer buffer(2, scratch / "missing");
  // Two bytes just fit, so the missing folder goes unnoticed until the third one needs a file.
  EXPECT_TRUE(buffer.append("ab"));
  EXPECT_FALSE(buffer.append("c"));
}

}  // namespace
}  // namespace quorvel::file_io
