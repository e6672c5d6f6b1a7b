/*
 * Pins the values that a folder comparison starts from when the caller sets nothing, so that a
 * changed default shows up as a failing test.
 */
#include "comparison/folder/folder_compare_options.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::folder {
namespace {

TEST(FolderCompareOptions, Defaults) {
  const FolderCompareOptions options;
  // The vectors are compared element by element, so reordering the default patterns fails here as
  // well.
  EXPECT_EQ(options.ignore_patterns,
            (std::vector<std::string>{".git", ".DS_Store", "._*", ".Spotlight-V100", ".Trashes", ".fseventsd",
                                      ".TemporaryItems", "Thumbs.db", "desktop.ini", "$RECYCLE.BIN",
                                      "System Volume Information"}));
  EXPECT_TRUE(options.recursive && options.include_hidden && options.compare_symbolic_link_targets);
  EXPECT_TRUE(options.ignore_timestamps && options.compare_size && options.compare_text_content);
  EXPECT_TRUE(options.stop_at_first_difference && options.detect_moves && options.case_sensitive);
  EXPECT_TRUE(options.compare_archive_contents);
  EXPECT_FALSE(options.follow_symbolic_links || options.compare_hash || options.semantic_comparison);
  // 5,242,880 is 5 * 1024 * 1024.
  EXPECT_EQ(options.maximum_content_size, 5'242'880u);
  EXPECT_EQ(options.limit, 5'000u);
  EXPECT_EQ(options.search_mode, "text");
  EXPECT_EQ(options.sort_by, "path");
  EXPECT_EQ(options.sort_direction, "asc");
  EXPECT_EQ(options.filter_side, "either");
  // These three are tested for being unset: a value of zero held in an optional would count as set
  // and fail.
  EXPECT_FALSE(options.text_number_tolerance || options.modified_within_days || options.newer_side);
  EXPECT_EQ(options.containing, "");
}

}  // namespace
}  // namespace quorvel::comparison::folder
