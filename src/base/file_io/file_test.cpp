/*
 * Checks that File::read_rest returns a file's exact bytes when the read is large enough for a
 * second thread to fault in half the buffer, to the end or to a limit.
 */
#include "base/file_io/file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::file_io {
namespace {

TEST(File, ALargeFileIsReadWholeWhileAHelperFaultsInItsSecondHalf) {
  const ScratchFolder scratch;
  std::string bytes(std::size_t{40} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  const auto path = scratch.write("large.txt", bytes);
  auto file = File::open_read(path);
  ASSERT_TRUE(file);
  auto read = file->read_rest(std::uint64_t{1} << 30);
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == bytes);
  // The limit cuts the wanted size to 20 MiB, still above the 16 MiB from which the helper runs.
  auto limited = File::open_read(path)->read_rest(std::uint64_t{20} << 20);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), std::size_t{20} << 20);
  EXPECT_TRUE(std::string_view(*limited) == std::string_view(bytes).substr(0, std::size_t{20} << 20));
}

}  // namespace
}  // namespace quorvel::file_io
