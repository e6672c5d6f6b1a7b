/*
 * Checks how single differences and lists of them are written. The tests start from two builders,
 * one with just the required fields and one with every optional field set as well, and compare key
 * order, null handling and enum spellings.
 */
#include "domain/structured_difference.hpp"

#include <gtest/gtest.h>

#include "domain/key_listing_test_support.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// The base for the other cases: both sides' values and types and the five trailing optional fields
// stay unset, so a test sets only what it is about.
StructuredDifference plain_change() {
  StructuredDifference d;
  d.id = 4;
  d.path = "$.server.port";
  d.difference_type = DifferenceType::Changed;
  d.severity = DifferenceSeverity::Material;
  d.description = "Value changed";
  return d;
}

// Sets each optional field on top of plain_change. The combination need not make sense as a real
// difference; it exists to make all fourteen keys appear.
StructuredDifference fully_set() {
  StructuredDifference d = plain_change();
  d.difference_type = DifferenceType::ArrayReordered;
  value::Object left;
  left.push("a", Value(1));
  d.left_value = Value(std::move(left));
  // Mixes a string, a negative number and a boolean, so the right side differs in shape from the
  // object on the left.
  d.right_value = Value(value::Array{Value("x"), Value(-2), Value(true)});
  d.left_type = "object";
  d.right_type = "array";
  d.display_path = "server.port";
  d.right_path = "$.server.ports";
  d.rule_id = "response-property-removed";
  d.compatibility = Compatibility::NonBreaking;
  d.matched_items = std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {1, 0}};
  return d;
}

// Pins the split between the two kinds of optional field: four keys stay with null, while
// displayPath, rightPath, ruleId, compatibility and matchedItems are absent.
TEST(StructuredDifferenceWriting, NoOptionalFieldWritesNineKeysWithNulls) {
  Value v = to_value(plain_change());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"id", "path", "differenceType", "leftValue", "rightValue",
                                                  "leftType", "rightType", "severity", "description"}));
  for (const char* key : {"leftValue", "rightValue", "leftType", "rightType"}) EXPECT_TRUE(v.get(key)->is_null()) << key;
  EXPECT_EQ(*v.get("id"), Value(4));
  EXPECT_EQ(v.get("differenceType")->as_string(), "changed");
  EXPECT_EQ(v.get("severity")->as_string(), "material");
}

// With one side set, the other must still be written as null, so a reader finds both sides' keys.
TEST(StructuredDifferenceWriting, AddedWritesNullLeftAndTheRightSide) {
  StructuredDifference d = plain_change();
  d.difference_type = DifferenceType::Added;
  d.right_value = Value(8080);
  d.right_type = "number";
  Value v = to_value(d);
  EXPECT_TRUE(v.get("leftValue")->is_null());
  EXPECT_TRUE(v.get("leftType")->is_null());
  EXPECT_EQ(*v.get("rightValue"), Value(8080));
  EXPECT_EQ(v.get("rightType")->as_string(), "number");
  EXPECT_EQ(v.get("differenceType")->as_string(), "added");
}

// The key list is compared as a sequence, so moving a push in to_value fails here even if no
// content changes.
TEST(StructuredDifferenceWriting, EveryFieldSetWritesFourteenKeysInOrder) {
  Value v = to_value(fully_set());
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{"id", "path", "differenceType", "leftValue", "rightValue", "leftType",
                                      "rightType", "severity", "description", "displayPath", "rightPath", "ruleId",
                                      "compatibility", "matchedItems"}));
  EXPECT_EQ(v.get("compatibility")->as_string(), "nonBreaking");
  // The pairs are held as 64-bit unsigned numbers and the expected ones are built from int, so
  // this also relies on Value comparing them as equal.
  EXPECT_EQ(*v.get("matchedItems"),
            Value(value::Array{Value(value::Array{Value(0), Value(2)}), Value(value::Array{Value(1), Value(0)})}));
}

TEST(StructuredDifferenceWriting, ListIsAnArrayInOrder) {
  StructuredDifference second = plain_change();
  second.id = 5;
  Value v = to_value(std::vector<StructuredDifference>{plain_change(), second});
  ASSERT_TRUE(v.is_array());
  // ASSERT ends the test on a wrong size, before the second element is read below.
  ASSERT_EQ(v.as_array().size(), 2u);
  EXPECT_EQ(*v.at(1)->get("id"), Value(5));
}

}  // namespace
}  // namespace quorvel::domain
