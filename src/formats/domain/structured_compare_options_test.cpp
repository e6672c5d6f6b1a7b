/*
 * Checks both directions of the options conversion. The writing tests fix the set and order of the
 * keys, and the reading tests cover the round trip, the defaults for missing keys and the refusal
 * of malformed members. Most inputs are built directly as value trees, without any JSON text.
 */
#include "formats/domain/structured_compare_options.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// Empty lists and maps are written as an empty array or object instead of being left out, and the
// tolerance is written as the number 0.
TEST(StructuredCompareOptionsWriting, DefaultsWriteAllFiveKeys) {
  Value v = to_value(StructuredCompareOptions{});
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"ignorePaths", "unorderedArrayPaths", "arrayKeyPaths",
                                                  "ignoreCasePaths", "numericTolerance"}));
  EXPECT_EQ(*v.get("ignorePaths"), Value::array());
  EXPECT_EQ(*v.get("arrayKeyPaths"), Value::object());
  EXPECT_TRUE(v.get("numericTolerance")->is_number());
  EXPECT_EQ(v.get("numericTolerance")->as_number().as_f64(), 0.0);
}

// The paths are added with users first, but the map sorts them, so groups is written first.
TEST(StructuredCompareOptionsWriting, ArrayKeyPathsAreWrittenInPathOrder) {
  StructuredCompareOptions options;
  options.array_key_paths.emplace("$.users", "id");
  options.array_key_paths.emplace("$.groups", "name");
  Value v = to_value(options);
  EXPECT_EQ(keys_of(*v.get("arrayKeyPaths")), (std::vector<std::string>{"$.groups", "$.users"}));
  EXPECT_EQ(v.get("arrayKeyPaths")->get("$.users")->as_string(), "id");
}

TEST(StructuredCompareOptionsReading, WrittenOptionsReadBackEqual) {
  StructuredCompareOptions options;
  options.ignore_paths = {"$.meta", "$[\"odd key\"]"};
  options.unordered_array_paths = {"$.tags"};
  options.array_key_paths = {{"$.users", "id"}, {"$.groups[*].members", "login"}};
  options.ignore_case_paths = {"$.name"};
  options.numeric_tolerance = 0.001;
  auto read = read_structured_compare_options(to_value(options));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, options);
}

TEST(StructuredCompareOptionsReading, EmptyObjectGivesDefaults) {
  auto read = read_structured_compare_options(Value::object());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, StructuredCompareOptions{});
}

// An integer in the tree must arrive as a double, and an unknown key beside it must not disturb
// the read.
TEST(StructuredCompareOptionsReading, IntegerToleranceReadsAsDouble) {
  value::Object o;
  o.push("numericTolerance", Value(1));
  o.push("somethingNew", Value("skipped"));
  auto read = read_structured_compare_options(Value(std::move(o)));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->numeric_tolerance, 1.0);
  // The object was moved from above, so it is given a fresh value before it is filled again.
  o = value::Object{};
  o.push("numericTolerance", Value(-2));
  EXPECT_EQ(read_structured_compare_options(Value(std::move(o)))->numeric_tolerance, -2.0);
}

// A row is expected to fail unless it sets `reads`. The first row is the counterpart that
// succeeds: it shows that a one-member object is readable, so the other rows fail because of their
// values and not because other keys are missing.
TEST(StructuredCompareOptionsReading, MalformedMembersFail) {
  struct Case {
    const char* key;
    Value value;
    bool reads = false;
  };
  const Case cases[] = {
      {"numericTolerance", Value(1), true},
      {"numericTolerance", Value()},
      {"numericTolerance", Value("0.5")},
      {"ignorePaths", Value()},
      {"ignorePaths", Value("$.a")},
      {"unorderedArrayPaths", Value(value::Array{Value(1)})},
      {"ignoreCasePaths", Value::object()},
      {"arrayKeyPaths", Value::array()},
      {"arrayKeyPaths", Value()},
  };
  for (const Case& c : cases) {
    value::Object o;
    o.push(c.key, c.value);
    const auto read = read_structured_compare_options(Value(std::move(o)));
    if (c.reads) {
      EXPECT_TRUE(read.has_value()) << c.key;
    } else {
      EXPECT_TRUE(testing::refused_naming(read, c.key));
    }
  }
  // Here the member has the right outer type, an object, and the fault lies one level down, where
  // the field name is the number 7.
  value::Object keys;
  keys.push("$.users", Value(7));
  value::Object o;
  o.push("arrayKeyPaths", Value(std::move(keys)));
  EXPECT_FALSE(read_structured_compare_options(Value(std::move(o))).has_value());
  // The options themselves must be an object, so even an empty array is refused.
  EXPECT_FALSE(read_structured_compare_options(Value::array()).has_value());
}

}  // namespace
}  // namespace quorvel::domain
