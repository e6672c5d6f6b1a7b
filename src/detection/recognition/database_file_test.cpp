/*
 * Checks the header test against real files in a scratch folder: whole headers, near misses, and
 * paths that cannot be read as files.
 */
#include "detection/recognition/database_file.hpp"

#include <string>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::detection {
namespace {

TEST(DatabaseFile, HeaderDecides) {
  file_io::ScratchFolder folder;
  const std::string header("SQLite format 3\0", 16);
  EXPECT_TRUE(is_database_file(folder.write("exact.db", header)));
  EXPECT_TRUE(is_database_file(folder.write("longer.bin", header + "page data")));
  // Fifteen bytes lack only the closing zero byte.
  EXPECT_FALSE(is_database_file(folder.write("short.db", header.substr(0, 15))));
  // The right length, but its sixteenth byte is "x" instead of zero.
  EXPECT_FALSE(is_database_file(folder.write("no-zero.db", "SQLite format 3x")));
  EXPECT_FALSE(is_database_file(folder.write("text.txt", "a plain text file, long enough")));
  EXPECT_FALSE(is_database_file(folder / "missing.db"));
  EXPECT_FALSE(is_database_file(folder.path()));
}

}  // namespace
}  // namespace quorvel::detection
