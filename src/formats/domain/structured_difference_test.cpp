/*
 * Checks that difference records are written with a fixed set and order of keys and are read back
 * unchanged. Two sample records, one with only the required fields and one with every field set,
 * serve as the base that most tests alter. The direct text writer is compared with the printed
 * tree, and the malformed cases show that one bad member fails the whole list. Both overloads of
 * the list reader are covered, since a named tree selects the copying one and a temporary the
 * moving one.
 */
#include "formats/domain/structured_difference.hpp"

#include <gtest/gtest.h>

#include "formats/domain/key_listing_test_support.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

using testing::keys_of;
using value::Value;

// Leaves every optional field unset, so a test can set just the fields it is about.
StructuredDifference plain_change() {
  StructuredDifference d;
  d.id = 4;
  d.path = "$.server.port";
  d.difference_type = DifferenceType::Changed;
  d.severity = DifferenceSeverity::Material;
  d.description = "Value changed";
  return d;
}

// Sets all nine optional fields on top of the plain record. The sides differ in type, an object
// against an array of mixed items, so nested values are covered as well.
StructuredDifference fully_set() {
  StructuredDifference d = plain_change();
  d.difference_type = DifferenceType::ArrayReordered;
  value::Object left;
  left.push("a", Value(1));
  d.left_value = Value(std::move(left));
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

TEST(StructuredDifferenceWriting, NoOptionalFieldWritesNineKeysWithNulls) {
  Value v = to_value(plain_change());
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"id", "path", "differenceType", "leftValue", "rightValue",
                                                  "leftType", "rightType", "severity", "description"}));
  // The four side keys must be present with null, since a key that was left out would give no
  // value to look at.
  for (const char* key : {"leftValue", "rightValue", "leftType", "rightType"}) EXPECT_TRUE(v.get(key)->is_null()) << key;
  EXPECT_EQ(*v.get("id"), Value(4));
  EXPECT_EQ(v.get("differenceType")->as_string(), "changed");
  EXPECT_EQ(v.get("severity")->as_string(), "material");
}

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

// The order matters as well as the set, because the two key lists are compared as vectors.
TEST(StructuredDifferenceWriting, EveryFieldSetWritesFourteenKeysInOrder) {
  Value v = to_value(fully_set());
  EXPECT_EQ(keys_of(v),
            (std::vector<std::string>{"id", "path", "differenceType", "leftValue", "rightValue", "leftType",
                                      "rightType", "severity", "description", "displayPath", "rightPath", "ruleId",
                                      "compatibility", "matchedItems"}));
  EXPECT_EQ(v.get("compatibility")->as_string(), "nonBreaking");
  EXPECT_EQ(*v.get("matchedItems"),
            Value(value::Array{Value(value::Array{Value(0), Value(2)}), Value(value::Array{Value(1), Value(0)})}));
}

TEST(StructuredDifferenceWriting, ListIsAnArrayInOrder) {
  StructuredDifference second = plain_change();
  second.id = 5;
  Value v = to_value(std::vector<StructuredDifference>{plain_change(), second});
  ASSERT_TRUE(v.is_array());
  ASSERT_EQ(v.as_array().size(), 2u);
  EXPECT_EQ(*v.at(1)->get("id"), Value(5));
}

// Guards the agreement between append_pretty_json and to_value. The added record covers two
// special cases: a number that must keep its written form 1.50, and a matched list that is set but
// empty. Depth 1 shows that the indentation also agrees when the record sits inside another
// structure.
TEST(StructuredDifferenceWriting, DirectJsonIsTheJsonOfTheTree) {
  StructuredDifference added = plain_change();
  added.difference_type = DifferenceType::Added;
  added.right_value = value::exact_number("1.50");
  added.matched_items = std::vector<std::pair<std::uint64_t, std::uint64_t>>{};
  for (const auto& d : {plain_change(), fully_set(), added}) {
    for (const std::size_t depth : {0u, 1u}) {
      std::string expected;
      value::append_pretty_json(expected, to_value(d), depth);
      std::string out;
      append_pretty_json(out, d, depth);
      EXPECT_EQ(out, expected);
    }
  }
}

// Returns a temporary, so passing the result straight to the list reader selects the overload that
// moves the side values out.
Value written_list(std::vector<StructuredDifference> differences) { return to_value(differences); }

// One written difference with a member replaced (or removed when `replacement` is absent).
Value with_member(const StructuredDifference& d, const std::string& key, std::optional<Value> replacement) {
  Value v = to_value(d);
  if (replacement) v.as_object().insert(key, std::move(*replacement));
  else v.as_object().remove(key);
  // The reader takes a list, so the altered record is wrapped in an array of one.
  return Value(value::Array{std::move(v)});
}

TEST(StructuredDifferenceReading, WrittenRecordsReadBackEqual) {
  StructuredDifference added = plain_change();
  added.difference_type = DifferenceType::Added;
  added.right_value = Value("new");
  added.right_type = "string";
  std::vector<StructuredDifference> list{plain_change(), fully_set(), added};
  // A const tree can only go to the copying overload. The second half of the test builds a fresh
  // tree and moves it, and both reads must give the same records.
  const Value written = written_list(list);
  auto read = read_structured_differences(written);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, list);

  Value owned = written_list(list);
  auto moved = read_structured_differences(std::move(owned));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, list);
}

// This is the one case here that does not survive the round trip: a side set to a null value is
// written just like an unset side, so it is read back as unset.
TEST(StructuredDifferenceReading, NullSideValueReadsBackAsAbsent) {
  StructuredDifference d = plain_change();
  d.left_value = Value();
  auto read = read_structured_differences(written_list({d}));
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE((*read)[0].left_value.has_value());
}

TEST(StructuredDifferenceReading, MissingRequiredKeyIsNamed) {
  for (const char* key : {"id", "path", "differenceType", "severity", "description"}) {
    auto read = read_structured_differences(with_member(plain_change(), key, std::nullopt));
    ASSERT_FALSE(read.has_value()) << key;
    EXPECT_EQ(read.error().kind(), errors::AppError::Kind::StoredDataInvalid);
    // The quotes are part of the search, because a short key such as id could otherwise match
    // inside a longer word of the message.
    EXPECT_NE(read.error().text().find(std::string("\"") + key + "\""), std::string::npos) << read.error().text();
  }
}

// The keys are removed with severity first, yet the error must name path, which comes earlier in
// the order the reader checks.
TEST(StructuredDifferenceReading, MissingRequiredKeysAreReportedInFixedOrder) {
  Value v = to_value(plain_change());
  v.as_object().remove("severity");
  v.as_object().remove("path");
  auto read = read_structured_differences(Value(value::Array{std::move(v)}));
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().text().find("\"path\""), std::string::npos);
}

TEST(StructuredDifferenceReading, OptionalKeysMayBeMissingOrNull) {
  Value v = to_value(fully_set());
  // Four of the nine optional keys are removed here and the other five are set to null below, so
  // both forms of absence are tested across all of them.
  for (const char* key : {"leftValue", "rightType", "displayPath", "ruleId"}) v.as_object().remove(key);
  for (const char* key : {"rightValue", "leftType", "rightPath", "compatibility", "matchedItems"}) v[key] = Value();
  v["note"] = Value("an unknown key");
  auto read = read_structured_differences(Value(value::Array{std::move(v)}));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // With every optional field gone, the full record differs from the plain one only in its
  // difference type.
  StructuredDifference expected = plain_change();
  expected.difference_type = DifferenceType::ArrayReordered;
  EXPECT_EQ((*read)[0], expected);
}

// Some rows come close to being valid: "Added" differs from the right spelling only in case, and
// the id 3.0 is whole but held as a floating-point number. The rows for matchedItems try a pair
// that is too short, one that is too long, a negative index and an object in place of the list.
TEST(StructuredDifferenceReading, MalformedMembersFailTheWholeList) {
  struct Case {
    const char* key;
    Value replacement;
  };
  const Case cases[] = {
      {"differenceType", Value("moved")},
      {"differenceType", Value("Added")},
      {"severity", Value("severe")},
      {"compatibility", Value("compatible")},
      {"id", Value(-1)},
      {"id", Value(*value::Number::from_f64(3.0))},
      {"id", Value("3")},
      {"path", Value(1)},
      {"description", Value()},
      {"leftType", Value(true)},
      {"matchedItems", Value(value::Array{Value(value::Array{Value(1)})})},
      {"matchedItems", Value(value::Array{Value(value::Array{Value(1), Value(2), Value(3)})})},
      {"matchedItems", Value(value::Array{Value(value::Array{Value(1), Value(-2)})})},
      {"matchedItems", Value(value::Object{})},
  };
  for (const Case& c : cases) {
    Value list = written_list({plain_change(), plain_change()});
    // Only the second item is damaged. The first stays valid, so a reader that returned the good
    // items and dropped the rest would fail this test.
    list.as_array()[1].as_object().insert(c.key, c.replacement);
    EXPECT_FALSE(read_structured_differences(list).has_value()) << c.key;
  }
}

TEST(StructuredDifferenceReading, TypeChangedReadsAsThirdKind) {
  auto read = read_structured_differences(with_member(plain_change(), "differenceType", Value("typeChanged")));
  ASSERT_TRUE(read.has_value());
  // Pins the numeric value of the enumerator as well as its spelling, so renumbering
  // DifferenceType fails here.
  EXPECT_EQ(static_cast<int>((*read)[0].difference_type), 3);
}

// A single record is an object and not a list, so it is refused, as is an array holding a plain
// number. An empty array is a valid list with no records.
TEST(StructuredDifferenceReading, OnlyAnArrayOfObjectsIsAList) {
  EXPECT_FALSE(read_structured_differences(to_value(plain_change())).has_value());
  EXPECT_FALSE(read_structured_differences(Value(value::Array{Value(1)})).has_value());
  EXPECT_TRUE(read_structured_differences(Value::array())->empty());
}

}  // namespace
}  // namespace quorvel::domain
