/*
 * Checks the written form of image rectangles and metadata differences. Key order is compared
 * through keys_of, because equality of data trees ignores it, or through compact JSON where the
 * whole text matters.
 */
#include "formats/domain/image_records.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

TEST(ImageRecordWriting, BoundsWriteFourKeysInOrder) {
  Value v = to_value(ImageDifferenceBounds{1, 2, 30, 40});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"x", "y", "width", "height"}));
  EXPECT_EQ(*v.get("height"), Value(40));
  ImageDifferenceBounds largest{4294967295u, 0, 4294967295u, 1};
  // 4294967295 is the largest 32-bit coordinate; it must come out as that positive number, not
  // wrapped to -1.
  EXPECT_EQ(*to_value(largest).get("x"), Value(4294967295u));
}

TEST(ImageRecordWriting, IgnoreRegionsKeepTheirSign) {
  Value v = to_value(ImageIgnoreRegion{-5, 3, 10, 20});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"x", "y", "width", "height"}));
  // Ignore regions may start left of the image, so -5 must survive as a negative number.
  EXPECT_EQ(*v.get("x"), Value(-5));
  EXPECT_EQ(*v.get("width"), Value(10));
}

TEST(ImageRecordWriting, NoChangedRectangleWritesNull) {
  EXPECT_TRUE(changed_bounds_value(std::nullopt).is_null());
  EXPECT_TRUE(changed_bounds_value(ImageDifferenceBounds{0, 0, 1, 1}).is_object());
  // An empty list of regions is an empty array, unlike the absent rectangle above, which is null.
  EXPECT_EQ(changed_regions_value({}), Value::array());
  EXPECT_EQ(changed_regions_value({ImageDifferenceBounds{}, ImageDifferenceBounds{5, 5, 1, 1}}).as_array().size(), 2u);
}

TEST(ImageRecordWriting, MetadataDifferencesListOnlyChangedPropertiesInOrder) {
  // One property equal on both sides, one that differs, and one present only on the right, which
  // must show null on the left.
  const std::vector<ImageMetadataProperty> properties{
      {"exif.model", "Model", "EXIF", "A", "A", false},
      {"macho.minimumSystem", "Minimum system", "Executable", "macOS 11.0", "macOS 12.0", true},
      {"macho.library.libz", "libz", "Linked libraries", std::nullopt, "1.2", true},
  };
  const Value written = metadata_differences_value(properties);
  EXPECT_EQ(value::to_compact_json(written),
            R"([{"property":"Minimum system","group":"Executable","left":"macOS 11.0","right":"macOS 12.0"},)"
            R"({"property":"libz","group":"Linked libraries","left":null,"right":"1.2"}])");
  EXPECT_EQ(metadata_differences_value({}), Value::array());
  // The first property alone is the unchanged one, so filtering leaves nothing.
  EXPECT_EQ(metadata_differences_value(std::span(properties).first(1)), Value::array());
}

}  // namespace
}  // namespace quorvel::domain
