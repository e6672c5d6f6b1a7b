/*
 * Pins down which suffixes are cut from a file name and when the fallback name is given instead.
 */
#include "formats/archive/single_entry_name.hpp"

namespace quorvel::comparison::archive {
namespace {

TEST(SingleEntryName, CompressionSuffixDropped) {
  EXPECT_EQ(single_entry_name("dir/log.txt.gz"), "log.txt");
  EXPECT_EQ(single_entry_name("Report.TXT.GZ"), "Report.TXT");
  EXPECT_EQ(single_entry_name("x.zstd"), "x");
  // A bare suffix leaves an empty name, not the fallback.
  EXPECT_EQ(single_entry_name(".gz"), "");
  EXPECT_EQ(single_entry_name("data"), "compressed-content");
  EXPECT_EQ(single_entry_name("data.tgz"), "compressed-content");
}

}  // namespace
}  // namespace quorvel::comparison::archive
