/*
 * Checks the written form of the comparison options, once with defaults and once with array key
 * paths filled in. Both tests go through to_value and look at key order as well as content.
 */
#include "domain/structured_compare_options.hpp"

#include <gtest/gtest.h>

#include "domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

TEST(StructuredCompareOptionsWriting, DefaultsWriteAllFiveKeys) {
  Value v = to_value(StructuredCompareOptions{});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"ignorePaths", "unorderedArrayPaths", "arrayKeyPaths",
                                                  "ignoreCasePaths", "numericTolerance"}));
  // Empty lists and an empty map are written as an empty array and object, not as null or a
  // missing key.
  EXPECT_EQ(*v.get("ignorePaths"), Value::array());
  EXPECT_EQ(*v.get("arrayKeyPaths"), Value::object());
  EXPECT_TRUE(v.get("numericTolerance")->is_number());
  EXPECT_EQ(v.get("numericTolerance")->as_number().as_f64(), 0.0);
}

TEST(StructuredCompareOptionsWriting, ArrayKeyPathsAreWrittenInPathOrder) {
  StructuredCompareOptions options;
  // The paths go in as users then groups but are expected back as groups then users, which shows
  // that insertion order is not kept.
  options.array_key_paths.emplace("$.users", "id");
  options.array_key_paths.emplace("$.groups", "name");
  Value v = to_value(options);
  EXPECT_EQ(keys_of(*v.get("arrayKeyPaths")), (std::vector<std::string>{"$.groups", "$.users"}));
  EXPECT_EQ(v.get("arrayKeyPaths")->get("$.users")->as_string(), "id");
}

}  // namespace
}  // namespace quorvel::domain
