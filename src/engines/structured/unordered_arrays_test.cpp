/*
 * Runs whole JSON texts through the comparison with the root array marked unordered and checks the
 * resulting lines, each made of type, path and description. Small arrays show the pairing rules
 * and how keys take precedence; arrays of 3,000 items exceed the pair-by-pair bound of 4,000,000
 * and exercise the pairing by canonical text.
 */
#include "engines/structured/unordered_arrays.hpp"

#include <gtest/gtest.h>

#include "engines/structured/structured_test_support.hpp"

namespace quorvel::comparison::structured {
namespace {

using testing::lines_of;
using Lines = std::vector<std::string>;

domain::StructuredCompareOptions unordered(double tolerance = 0) {
  domain::StructuredCompareOptions options;
  options.unordered_array_paths = {"$"};
  options.numeric_tolerance = tolerance;
  return options;
}

TEST(UnorderedArrays, BagsOfItems) {
  // In the last case left 0 takes right 0, left 1 finds no second 1, and left 2 takes right 1,
  // which leaves left 1 and right 2 to report.
  struct Case {
    const char* left;
    const char* right;
    double tolerance;
    Lines expected;
  } cases[] = {
      {"[1,2,2]", "[2,1,2]", 0, {}},
      {"[1,2,3]",
       "[3,4]",
       0,
       {"removed $[0] | Array item $[0] was removed", "removed $[1] | Array item $[1] was removed",
        "added $[1] | Array item $[1] was added"}},
      {"[1.0,5.0]", "[5.2,0.9]", 0.5, {}},
      {"[1.0,5.0]", "[5.2,0.9,9]", 0.5, {"added $[2] | Array item $[2] was added"}},
      {R"(["10"])", R"(["10.3"])", 0.5, {}},
      {R"(["10 kg"])",
       R"(["10.3 kg"])",
       0.5,
       {"removed $[0] | Array item $[0] was removed", "added $[0] | Array item $[0] was added"}},
      {"[1,1,2]", "[1,2,2]", 0, {"removed $[1] | Array item $[1] was removed", "added $[2] | Array item $[2] was added"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.left, c.right, unordered(c.tolerance)), c.expected) << c.left << " vs " << c.right;
}

TEST(UnorderedArrays, IgnoredPathsInsideItems) {
  auto options = unordered();
  options.ignore_paths = {"$[*].at"};
  EXPECT_TRUE(lines_of(R"([{"n":1,"at":1},{"n":2,"at":2}])", R"([{"n":2,"at":5},{"n":1,"at":6}])", options).empty());
  // Without the ignored path, `at` keeps the items apart: two removed and two added.
  EXPECT_EQ(lines_of(R"([{"n":1,"at":1},{"n":2,"at":2}])", R"([{"n":2,"at":5},{"n":1,"at":6}])", unordered()).size(), 4u);
  auto by_place = unordered();
  by_place.ignore_paths = {"$[2]"};
  EXPECT_EQ(lines_of("[1,2,3]", "[1,2,4]", by_place), Lines{});
}

TEST(UnorderedArrays, AutomaticKeyWithoutReordering) {
  // The shared `id` pairs the items here, so the result is one change below the item instead of a
  // removal and an addition.
  EXPECT_EQ(lines_of(R"([{"id":1,"v":1},{"id":2,"v":2}])", R"([{"id":2,"v":2},{"id":1,"v":3}])", unordered()),
            Lines{"changed $[id=1].v | Value at $[id=1].v changed"});
}

TEST(UnorderedArrays, ExplicitKeyWinsAndItsFallbackSkipsTheAutomaticKey) {
  auto options = unordered();
  options.array_key_paths = {{"$", "name"}};
  // No item has `name`, so the rule falls back with a warning; pairing by `id` would have given a
  // single change of v.
  EXPECT_EQ(lines_of(R"([{"id":1,"v":1}])", R"([{"id":1,"v":2}])", options),
            (Lines{"warning $ | Keyed-array rule at $ could not use key name; comparison fell back to array indexes",
                   "removed $[0] | Array item $[0] was removed", "added $[0] | Array item $[0] was added"}));
}

std::string objects(int count, int offset) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += fmt::format("{}{{\"n\":{},\"s\":\"x\"}}", i ? "," : "", i + offset);
  return text + "]";
}

TEST(UnorderedArrays, LargeArraysPairByTextAndCutShortWithRules) {
  // No rule in force: exact texts only, no warning possible.
  const auto plain = lines_of(objects(3000, 0), objects(3000, 10), unordered());
  // 0 to 2999 and 10 to 3009 share 2,990 items, leaving ten on each side.
  EXPECT_EQ(plain.size(), 20u);
  // With a tolerance, the rotated search stops after its budget and says so first.
  const auto cut = lines_of(objects(3000, 0), objects(3000, 5000), unordered(0.5));
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.front(),
            "warning $ | The array at $ differs in too many items to pair them all within the number tolerance; some "
            "were paired only where they are written the same");
  // The sides share nothing, so 250,000 tests run out within the 84th left item: one warning,
  // 3,000 removed, 3,000 added.
  EXPECT_EQ(cut.size(), 6001u);
}

TEST(UnorderedArrays, LargeArraysPairRepeatedItemsInTheirOrder) {
  // 2,100 zeros and 1..900 against 2,000 zeros and 1..1000: the first 2,000 zeros pair in order.
  std::string left = "[";
  std::string right = "[";
  for (int i = 0; i < 3000; ++i) {
    left += (i ? "," : "") + std::to_string(i < 2100 ? 0 : i - 2099);
    right += (i ? "," : "") + std::to_string(i < 2000 ? 0 : i - 1999);
  }
  left += "]";
  right += "]";
  const auto lines = lines_of(left, right, unordered());
  // Left keeps zeros 2000 to 2099 and right keeps the values 901 to 1000, which stand at 2900 to
  // 2999.
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front(), "removed $[2000] | Array item $[2000] was removed");
  EXPECT_EQ(lines[99], "removed $[2099] | Array item $[2099] was removed");
  EXPECT_EQ(lines[100], "added $[2900] | Array item $[2900] was added");
  EXPECT_EQ(lines.back(), "added $[2999] | Array item $[2999] was added");
}

}  // namespace
}  // namespace quorvel::comparison::structured
