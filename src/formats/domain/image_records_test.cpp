#include "formats/domain/image_records.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

TEST(ImageRecordWriting, BoundsWriteFourKeysInOrder) {
  Value v = to_value(ImageDifferenceBounds{1, 2, 30, 40});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"x", "y", "width", "height"}));
  EXPECT_EQ(*v.get("height"), Value(40));
  ImageDifferenceBounds largest{4294967295u, 0, 4294967295u, 1};
  EXPECT_EQ(*to_value(largest).get("x"), Value(4294967295u));
}

TEST(ImageRecordWriting, IgnoreRegionsKeepTheirSign) {
  Value v = to_value(ImageIgnoreRegion{-5, 3, 10, 20});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"x", "y", "width", "height"}));
  EXPECT_EQ(*v.get("x"), Value(-5));
  EXPECT_EQ(*v.get("width"), Value(10));
}

TEST(ImageRecordWriting, NoChangedRectangleWritesNull) {
  EXPECT_TRUE(changed_bounds_value(std::nullopt).is_null());
  EXPECT_TRUE(changed_bounds_value(ImageDifferenceBounds{0, 0, 1, 1}).is_object());
  EXPECT_EQ(changed_regions_value({}), Value::array());
  EXPECT_EQ(changed_regions_value({ImageDifferenceBounds{}, ImageDifferenceBounds{5, 5, 1, 1}}).as_array().size(), 2u);
}

}  // namespace
}  // namespace quorvel::domain
