/*
 * Pins down how folder settings become folder comparison options: the result for untouched
 * settings, the settings that override others, and the fields that are passed on or reversed. Each
 * test fills a fresh record, converts it and reads the options back, so the tests share no state
 * and may run in any order.
 */
#include "dispatch/request/folder_settings.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::request {
namespace {

// Starts from a value-initialized record, so a changed default in either the settings or the
// engine's options can show up here.
TEST(FolderSettings, DefaultsGiveTheCommandLinesFolderComparison) {
  const auto options = FolderSettings{}.compare_options(false);
  EXPECT_TRUE(options.include_hidden);
  EXPECT_TRUE(options.follow_symbolic_links);
  EXPECT_TRUE(options.ignore_timestamps);
  EXPECT_TRUE(options.compare_hash);
  EXPECT_TRUE(options.compare_text_content);
  EXPECT_TRUE(options.stop_at_first_difference);
  EXPECT_TRUE(options.detect_moves);
  EXPECT_TRUE(options.case_sensitive);
  EXPECT_TRUE(options.compare_archive_contents);
  EXPECT_TRUE(options.ignore_patterns.empty());
  EXPECT_TRUE(options.include_patterns.empty());
  // Nothing is assigned without read_up_to, so this is the engine's own default: 5 * 1024 * 1024
  // bytes.
  EXPECT_EQ(options.maximum_content_size, 5'242'880u);
  EXPECT_EQ(options.containing, "");
  EXPECT_FALSE(options.warnings_as_differences);
  EXPECT_TRUE(FolderSettings{}.compare_options(true).warnings_as_differences);
}

// The size-and-date mode must win over settings that need file contents. by_meaning is switched on
// to show that it is dropped, and timestamps count although compare_dates stays off.
TEST(FolderSettings, SizeAndDateOnly) {
  FolderSettings settings;
  settings.size_and_date_only = true;
  settings.by_meaning = true;
  const auto options = settings.compare_options(false);
  EXPECT_FALSE(options.compare_hash);
  EXPECT_FALSE(options.compare_text_content);
  EXPECT_FALSE(options.semantic_comparison);
  EXPECT_FALSE(options.ignore_timestamps);
}

// Gives the settings values that differ from their defaults, so a field that is not carried over
// shows up as a failure.
TEST(FolderSettings, EachSettingReachesItsField) {
  FolderSettings settings;
  settings.read_up_to = 1'048'576;
  settings.newer_on = "left";
  settings.excludes = {"*.o", "build"};
  settings.includes = {"*.c"};
  settings.ignore_name_case = true;
  settings.skip_hidden = true;
  settings.keep_links = true;
  settings.read_whole_files = true;
  settings.read_when_size_or_date_differ = true;
  settings.no_moves = true;
  settings.by_meaning = true;
  settings.date_tolerance = 2;
  settings.ignore_whole_hours = true;
  settings.changed_by = "content";
  // The spaces around the word must survive, since the searched text is passed on untrimmed.
  settings.containing = " needle ";
  settings.min_size = 1;
  // A negative time is valid and lies before 1970, which is why the field is signed.
  settings.modified_before = -5;
  const auto options = settings.compare_options(false);
  EXPECT_EQ(options.maximum_content_size, 1'048'576u);
  // Follows from read_up_to: a limited read rules out the whole-file hash.
  EXPECT_FALSE(options.compare_hash);
  // Follows from newer_on alone, as compare_dates is not set in this test.
  EXPECT_FALSE(options.ignore_timestamps);
  EXPECT_EQ(options.newer_side, "left");
  EXPECT_EQ(options.ignore_patterns, (std::vector<std::string>{"*.o", "build"}));
  EXPECT_EQ(options.include_patterns, (std::vector<std::string>{"*.c"}));
  EXPECT_FALSE(options.case_sensitive);
  EXPECT_FALSE(options.include_hidden);
  EXPECT_FALSE(options.follow_symbolic_links);
  EXPECT_FALSE(options.stop_at_first_difference);
  EXPECT_TRUE(options.trust_same_size_and_date);
  EXPECT_FALSE(options.detect_moves);
  EXPECT_TRUE(options.semantic_comparison);
  EXPECT_EQ(options.timestamp_tolerance_seconds, 2u);
  EXPECT_TRUE(options.ignore_whole_hour_shifts);
  EXPECT_EQ(options.change_kind, "content");
  EXPECT_EQ(options.containing, " needle ");
  EXPECT_EQ(options.min_size, 1u);
  EXPECT_EQ(options.modified_before, -5);
  // No setting feeds limit or recursive, so these two lines guard the engine's defaults.
  EXPECT_EQ(options.limit, 5'000u);
  EXPECT_TRUE(options.recursive);
}

// Also checks the defaulted equality: one changed flag makes two records unequal.
TEST(FolderSettings, ComparesDatesKeepsTimestamps) {
  FolderSettings settings;
  settings.compare_dates = true;
  EXPECT_FALSE(settings.compare_options(false).ignore_timestamps);
  EXPECT_NE(settings, FolderSettings{});
  EXPECT_EQ(FolderSettings{}, FolderSettings{});
}

}  // namespace
}  // namespace quorvel::comparison::request
