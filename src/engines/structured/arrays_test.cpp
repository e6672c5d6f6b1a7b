/*
 * Checks array comparison from JSON text to finished records, and the canonical forms beneath it.
 * Most tests pass two documents to lines_of and compare the lines in order: the difference type,
 * the left path and the description, then the right and display paths where a record has them. The
 * last test calls the text and hash functions directly.
 */
#include "engines/structured/arrays.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::differences_of;
using testing::lines_of;
using Lines = std::vector<std::string>;

// The cases cover both outcomes of the alignment. An item put in front of [1,2,3] gives one record
// instead of the four that index pairing would produce, while [] against [1,2] gains nothing from
// aligning and is walked by index.
TEST(ArraysInOrder, AlignmentAndWalkInPlace) {
  struct Case {
    const char* left;
    const char* right;
    Lines expected;
  } cases[] = {
      {"[1,2,3]", "[0,1,2,3]", {"added $[0] | Array item $[0] was added"}},
      {"[1,2,3]",
       "[1,2,3,4,5,0]",
       {"added $[3] | Array item $[3] was added", "added $[4] | Array item $[4] was added",
        "added $[5] | Array item $[5] was added"}},
      {R"(["a","b","c","d","e"])",
       R"(["z","a","b","c","d","e","w"])",
       {"added $[0] | Array item $[0] was added",
        "added $[5] | Array item $[6] was added | right $[6] | display $[6]"}},
      {R"(["a","b","c","d"])", R"(["d","c","b","a"])", {"arrayReordered $ | Array members at $ were reordered"}},
      {"[1,2]", "[2,1]", {"arrayReordered $ | Array members at $ were reordered"}},
      {"[1,2,3]", "[1,5,3]", {"changed $[1] | Value at $[1] changed"}},
      {"[]", "[1]", {"added $[0] | Array item $[0] was added"}},
      {"[]", "[1,2]", {"added $[0] | Array item $[0] was added", "added $[1] | Array item $[1] was added"}},
      {"[1,2,3,4,5,6]", "[1,2,4,5,6]", {"removed $[2] | Array item $[2] was removed"}},
      // 1 and 2 stand in opposite orders; the alignment keeps 1, as the line engine's does, so 2
      // is added before it and the left 2 changes to 3.
      {"[1,2]",
       "[2,1,3]",
       {"added $[0] | Array item $[0] was added", "changed $[1] | Value at $[1] changed | right $[2]"}},
      // A moved item that also changed names its right place in the nested records.
      {R"([{"v":1},"a","b","c",{"w":1}])",
       R"(["x","a","b","c",{"w":2}])",
       {"typeChanged $[0] | Value type changed from object to string", "changed $[4].w | Value at $[4].w changed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.left, c.right), c.expected) << c.left << " vs " << c.right;
}

// Both new items go in before left index 0, so both are filed at $[0]; the second sits at right
// index 1 and carries that as its right and display path. The object moves from 2 to 4, so its
// nested record keeps $[2].k and names $[4].k on the right.
TEST(ArraysInOrder, MovedChangedItemCarriesRightPath) {
  const auto lines = lines_of(R"(["p","q",{"k":1}])", R"(["n","m","p","q",{"k":2}])");
  EXPECT_EQ(lines, (Lines{"added $[0] | Array item $[0] was added", "added $[0] | Array item $[1] was added | right $[1] | display $[1]",
                          "changed $[2].k | Value at $[2].k changed | right $[4].k"}));
}

TEST(ArraysInOrder, IgnoredItemsAndRulesByPlace) {
  domain::StructuredCompareOptions all;
  all.ignore_paths = {"$.a[*]"};
  EXPECT_TRUE(lines_of(R"({"a":[1,2]})", R"({"a":[3]})", all).empty());

  // The rule concerns $.b, yet the root array is affected: one rule with an index switches all
  // arrays to index pairing. Hence four records where the first test gets one.
  domain::StructuredCompareOptions by_place;
  by_place.ignore_paths = {"$.b[0]"};
  EXPECT_EQ(lines_of("[1,2,3]", "[0,1,2,3]", by_place),
            (Lines{"changed $[0] | Value at $[0] changed", "changed $[1] | Value at $[1] changed",
                   "changed $[2] | Value at $[2] changed", "added $[3] | Array item $[3] was added"}));
}

// Shared items move by 0.1, inside the tolerance of 0.5, while pairs at the same index are 0.9 or
// 1 apart. Only a shift by one place reduces this to a single record.
TEST(ArraysInOrder, ToleranceAlignment) {
  domain::StructuredCompareOptions options;
  options.numeric_tolerance = 0.5;
  EXPECT_EQ(lines_of("[1.0,2.0,3.0,4.0]", "[0,1.1,2.1,3.1,4.1]", options), Lines{"added $[0] | Array item $[0] was added"});
}

TEST(CanonicalForms, TextAndHash) {
  const auto a = testing::read_json(R"({"b":[true,null],"a":1.0})");
  const auto b = testing::read_json(R"({"a":1,"b":[true,null]})");
  const ExactNumbers none;
  const domain::StructuredCompareOptions options;
  const Context context{options, none};
  // The inputs differ in member order and in 1.0 against 1, and neither may show in the text or
  // the hash. Array items keep their order, which the last check confirms for the hash.
  EXPECT_EQ(canonical_spelling(a.value, none), R"({"a":#1e0,"b":[true,null,],})");
  EXPECT_EQ(canonical_spelling(a.value, none), canonical_spelling(b.value, none));
  EXPECT_EQ(canonical_hash(a.value, context), canonical_hash(b.value, context));
  EXPECT_EQ(canonical_spelling(testing::read_json("[true,null]").value, none), "[true,null,]");
  EXPECT_EQ(canonical_spelling(testing::read_json("{}").value, none), "{}");
  EXPECT_NE(canonical_hash(testing::read_json("[1,2]").value, context),
            canonical_hash(testing::read_json("[2,1]").value, context));
}

}  // namespace
}  // namespace quorvel::comparison::structured
