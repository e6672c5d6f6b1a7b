/*
 * Checks how the items of two JSON arrays are paired by a key member, from the choice of the key
 * to the records that come out. Where the records matter, JSON texts and options go through the
 * test support's `lines_of` or `differences_of`, which pins both the wording and the order of the
 * list. Where only the choice of a key matters, `automatic_array_key` and `array_key_rule` are
 * called directly.
 */
#include "engines/structured/keyed_arrays.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::differences_of;
using testing::lines_of;
using Lines = std::vector<std::string>;

// The two texts hold one case of each kind: id 1 changed, id 2 only on the left, id 3 equal, id 4
// only on the right. The common ids 1 and 3 also swap places.
constexpr const char* keyed_left = R"({"items":[{"id":1,"v":"a"},{"id":2,"v":"b"},{"id":3,"v":"c"}]})";
constexpr const char* keyed_right = R"({"items":[{"id":3,"v":"c"},{"id":1,"v":"A"},{"id":4,"v":"d"}]})";

TEST(KeyedArrays, ExplicitRule) {
  domain::StructuredCompareOptions options;
  options.array_key_paths = {{"$.items", "id"}};
  // The swapped order goes unreported under an explicit rule, as `walk_keyed_array` appends no
  // reordering record. Left items come first in their own order, then the right-only ones; the
  // equal id 3 yields nothing.
  EXPECT_EQ(lines_of(keyed_left, keyed_right, options),
            (Lines{"changed $.items[id=1].v | Value at $.items[id=1].v changed",
                   "removed $.items[id=2] | Array item $.items[id=2] was removed",
                   "added $.items[id=4] | Array item $.items[id=4] was added"}));
}

TEST(KeyedArrays, AutomaticKeyReportsTheOrderFirst) {
  const auto d = differences_of(keyed_left, keyed_right);
  EXPECT_EQ(lines_of(d), (Lines{"arrayReordered $.items | Array members at $.items were reordered",
                                "changed $.items[id=1].v | Value at $.items[id=1].v changed",
                                "removed $.items[id=2] | Array item $.items[id=2] was removed",
                                "added $.items[id=4] | Array item $.items[id=4] was added"}));
  ASSERT_TRUE(d[0].matched_items);
  // Each pair is (left, right) position, listed in the right side's order: id 3 stands at 2 and 0,
  // id 1 at 0 and 1. Ids 2 and 4 have no partner and stay out.
  EXPECT_EQ(*d[0].matched_items, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 0}, {0, 1}}));
  EXPECT_EQ(d[0].severity, domain::DifferenceSeverity::Info);
  EXPECT_EQ(d[0].left_type, "array");
}

TEST(KeyedArrays, AutomaticKeyCandidates) {
  EXPECT_EQ(automatic_array_key(testing::read_json(R"([{"id":1,"key":2}])").value.items(),
                                testing::read_json(R"([{"id":1,"key":3}])").value.items()),
            "id");
  // A single item without `id` rules that key out for the whole array, so the search moves on.
  EXPECT_EQ(automatic_array_key(testing::read_json(R"([{"id":1,"uuid":"a"},{"uuid":"b"}])").value.items(),
                                testing::read_json(R"([{"uuid":"a"}])").value.items()),
            "uuid");
  // Objects, arrays, booleans and null are passed over; so are repeated ids.
  EXPECT_EQ(automatic_array_key(testing::read_json(R"([{"id":{},"_id":1}])").value.items(),
                                testing::read_json(R"([{"id":true,"_id":2}])").value.items()),
            "_id");
  // The repeat rules out `id`, and the items hold no other candidate member.
  EXPECT_FALSE(automatic_array_key(testing::read_json(R"([{"id":1},{"id":1}])").value.items(),
                                   testing::read_json(R"([{"id":1}])").value.items()));
  // An empty side gives no key before a candidate is even tried.
  EXPECT_FALSE(automatic_array_key({}, testing::read_json(R"([{"id":1}])").value.items()));
}

TEST(KeyedArrays, RepeatedOrMissingKeysFallBackToPositions) {
  domain::StructuredCompareOptions options;
  options.array_key_paths = {{"$.items", "id"}};
  // The left side holds id 1 twice, so the plan refuses the key before a record is appended. By
  // position, the first items are equal and the second differ in their id.
  EXPECT_EQ(lines_of(R"({"items":[{"id":1},{"id":1}]})", R"({"items":[{"id":1},{"id":2}]})", options),
            (Lines{"warning $.items | Keyed-array rule at $.items could not use key id; comparison fell back to array "
                   "indexes",
                   "changed $.items[1].id | Value at $.items[1].id changed"}));
  // Here the second items lack the key, so `spellings_of` already returns none.
  EXPECT_EQ(lines_of(R"({"items":[{"id":1},{"x":1}]})", R"({"items":[{"id":1},{"x":2}]})", options),
            (Lines{"warning $.items | Keyed-array rule at $.items could not use key id; comparison fell back to array "
                   "indexes",
                   "changed $.items[1].x | Value at $.items[1].x changed"}));
}

TEST(KeyedArrays, KeysSpelledAsJsonStringsAndCaseFolded) {
  EXPECT_EQ(lines_of(R"([{"id":"a b","v":1}])", R"([{"id":"a b","v":2}])"),
            Lines{R"(changed $[id="a b"].v | Value at $[id="a b"].v changed)"});
  domain::StructuredCompareOptions fold;
  fold.ignore_case_paths = {"$.items[*].id"};
  // Both ids fold to the same text and match, yet the path shows the left side's own spelling,
  // `A`.
  EXPECT_EQ(lines_of(R"({"items":[{"id":"A","v":1}]})", R"({"items":[{"id":"a","v":2}]})", fold),
            Lines{"changed $.items[id=A].v | Value at $.items[id=A].v changed"});
}

// Case folding makes two keys of one side the same: the array goes by position, and no
// reordering record may be left behind.
TEST(KeyedArrays, FoldedCollisionLeavesNoReorderingRecord) {
  domain::StructuredCompareOptions fold;
  fold.ignore_case_paths = {"$[*].id"};
  // Unfolded, the left ids are unique and match right positions 2, 1 and 0, which counts as a
  // changed order. Folding then gives `a` twice on one side, so the plan must be refused before
  // that record is appended.
  const auto lines = lines_of(R"([{"id":"A","v":1},{"id":"a","v":2},{"id":"b","v":3}])",
                              R"([{"id":"b","v":3},{"id":"a","v":2},{"id":"A","v":9}])", fold);
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("arrayReordered")) << line;
  EXPECT_FALSE(lines.empty());
}

TEST(KeyedArrays, RuleSelection) {
  domain::StructuredCompareOptions options;
  options.array_key_paths = {{"$.a[*].b", "name"}, {"$.x.*", "k"}, {"$.a[0].b", "id"}};
  // The pattern `$.a[*].b` covers this path too, but the exact lookup runs first.
  EXPECT_EQ(array_key_rule(options, "$.a[0].b"), "id");
  EXPECT_EQ(array_key_rule(options, "$.a[3].b"), "name");
  EXPECT_FALSE(array_key_rule(options, "$.x.y"));
  EXPECT_FALSE(array_key_rule(options, "$.x"));
  // Rules that name a place only by pattern are still found among thousands of exact ones.
  for (int i = 0; i < 2000; ++i) options.array_key_paths.emplace("$.p" + std::to_string(i), "name");
  options.array_key_paths.emplace("items", "sku");
  options.array_key_paths.emplace("$['odd key'].list", "code");
  EXPECT_EQ(array_key_rule(options, "$.p1999"), "name");
  EXPECT_EQ(array_key_rule(options, "$.items"), "sku");
  // The rule is written with single quotes, so looking up this text exactly misses it and only
  // pattern matching can find it.
  EXPECT_EQ(array_key_rule(options, R"($["odd key"].list)"), "code");
  EXPECT_EQ(array_key_rule(options, "$.a[7].b"), "name");
  EXPECT_FALSE(array_key_rule(options, "$.p2000"));
}

}  // namespace
}  // namespace quorvel::comparison::structured
