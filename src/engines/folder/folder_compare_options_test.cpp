/*
 * Checks the option defaults, both JSON input forms and the text form. The reading tests mostly
 * set a single key through object_with and look at the one field it should change. Several cases
 * sit right at a limit, so they fail if a range check moves by one.
 */
#include "engines/folder/folder_compare_options.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::folder {
namespace {

// Spells the defaults out instead of comparing with the code that makes them, so changing a
// default has to be done here as well.
TEST(FolderCompareOptions, Defaults) {
  const FolderCompareOptions options;
  EXPECT_EQ(options.ignore_patterns,
            (std::vector<std::string>{".git", ".DS_Store", "._*", ".Spotlight-V100", ".Trashes", ".fseventsd",
                                      ".TemporaryItems", "Thumbs.db", "desktop.ini", "$RECYCLE.BIN",
                                      "System Volume Information"}));
  EXPECT_TRUE(options.recursive && options.include_hidden && options.compare_symbolic_link_targets);
  EXPECT_TRUE(options.ignore_timestamps && options.compare_size && options.compare_text_content);
  EXPECT_TRUE(options.stop_at_first_difference && options.detect_moves && options.case_sensitive);
  EXPECT_TRUE(options.compare_archive_contents);
  EXPECT_FALSE(options.follow_symbolic_links || options.compare_hash || options.semantic_comparison);
  EXPECT_EQ(options.maximum_content_size, 5'242'880u);
  EXPECT_EQ(options.limit, 5'000u);
  EXPECT_EQ(options.search_mode, "text");
  EXPECT_EQ(options.sort_by, "path");
  EXPECT_EQ(options.sort_direction, "asc");
  EXPECT_EQ(options.filter_side, "either");
  // An optional is true when it holds a value, so this checks that none of the three is set.
  EXPECT_FALSE(options.text_number_tolerance || options.modified_within_days || options.newer_side);
  EXPECT_EQ(options.containing, "");
}

value::Value object_with(std::string_view key, value::Value v) {
  value::Value object = value::Value::object();
  object[key] = std::move(v);
  return object;
}

TEST(FolderOptionsReading, ObjectsOverTheDefaults) {
  // An empty object changes nothing, so the result equals a default record.
  EXPECT_EQ(read_folder_compare_options(value::Value::object()), FolderCompareOptions{});
  // A given list replaces the default patterns and is not added to them, so an empty array turns
  // them off.
  const auto no_patterns = read_folder_compare_options(object_with("ignorePatterns", value::Value::array()));
  ASSERT_TRUE(no_patterns.has_value());
  EXPECT_TRUE(no_patterns->ignore_patterns.empty());
  // Keys are matched with their exact case. "Recursive" counts as an unknown key and the default
  // stays.
  EXPECT_EQ(read_folder_compare_options(object_with("Recursive", value::Value(false)))->recursive, true);
  EXPECT_EQ(read_folder_compare_options(object_with("limit", value::Value(0)))->limit, 0u);
  // Null is accepted for an optional field and leaves it unset.
  EXPECT_EQ(read_folder_compare_options(object_with("newerSide", value::Value()))->newer_side, std::nullopt);
  EXPECT_EQ(read_folder_compare_options(object_with("modifiedBefore", value::Value(-5)))->modified_before, -5);
  // The largest day count that fits 32 bits. One more is refused in the next test.
  EXPECT_EQ(read_folder_compare_options(object_with("modifiedWithinDays", value::Value(4'294'967'295u)))->modified_within_days,
            4'294'967'295u);
}

TEST(FolderOptionsReading, WrongTypesAndRangesAreRefused) {
  // Whole-number fields refuse floating-point values even when there is no fraction, as with 3.0.
  // Null is refused for fields that are not optional, and a single text is not taken as a list of
  // one.
  const std::pair<std::string_view, value::Value> refused[] = {
      {"limit", value::Value(-1)},
      {"maximumContentSize", value::Value(*value::Number::from_f64(1.5))},
      {"maximumContentSize", value::Value(*value::Number::from_f64(3.0))},
      {"modifiedWithinDays", value::Value(4'294'967'296u)},
      {"search", value::Value()},
      {"recursive", value::Value()},
      {"recursive", value::Value("yes")},
      {"ignorePatterns", value::Value("a")},
  };
  for (const auto& [key, v] : refused) EXPECT_FALSE(read_folder_compare_options(object_with(key, v)).has_value()) << key;
  for (const value::Value& v : {value::Value(), value::Value(true), value::Value(1), value::Value("x")})
    EXPECT_FALSE(read_folder_compare_options(v).has_value());
}

TEST(FolderOptionsReading, ArraysFillFieldsInOrder) {
  value::Value items = value::Value::array();
  // One item reaches the first field, recursive, and the other fields keep their defaults.
  items.as_array().push_back(value::Value(false));
  const auto read = read_folder_compare_options(items);
  ASSERT_TRUE(read.has_value());
  FolderCompareOptions expected;
  expected.recursive = false;
  EXPECT_EQ(*read, expected);
  value::Value long_list = value::Value::array();
  for (int i = 0; i < 54; ++i) long_list.as_array().push_back(value::Value(true));
  EXPECT_FALSE(read_folder_compare_options(long_list).has_value());
}

TEST(FolderOptionsText, EqualRecordsOnlyShareATextForm) {
  const FolderCompareOptions defaults;
  EXPECT_TRUE(options_text(defaults).starts_with("FolderCompareOptions { recursive: true, "));
  FolderCompareOptions reuse;
  reuse.reuse_scan = true;
  EXPECT_NE(options_text(reuse), options_text(defaults));
  // Without quoting, one pattern containing a comma and two separate patterns would read the same.
  FolderCompareOptions a;
  a.ignore_patterns = {"x, y"};
  FolderCompareOptions b;
  b.ignore_patterns = {"x", "y"};
  EXPECT_NE(options_text(a), options_text(b));
  EXPECT_EQ(options_text(FolderCompareOptions{}), options_text(defaults));
}

}  // namespace
}  // namespace quorvel::comparison::folder
