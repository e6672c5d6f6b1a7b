/*
 * Checks path_steps on paths of each step kind, with offsets, and on texts it must refuse.
 */
#include "engines/json_patch/path_steps.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::json_patch {
namespace {

using StepKind = PathStep::Kind;

TEST(PathSteps, ReadsMembersIndexesAndSelectors) {
  EXPECT_EQ(path_steps("$"), std::vector<PathStep>{});
  EXPECT_EQ(path_steps("$.a[0].b"), (std::vector<PathStep>{{StepKind::Member, 1, "a", {}, 0},
                                                           {StepKind::Index, 3, {}, {}, 0},
                                                           {StepKind::Member, 6, "b", {}, 0}}));
  EXPECT_EQ(path_steps(R"($["x y"])"), (std::vector<PathStep>{{StepKind::Member, 1, "x y", {}, 0}}));
  EXPECT_EQ(path_steps("$.items[id=7]"),
            (std::vector<PathStep>{{StepKind::Member, 1, "items", {}, 0}, {StepKind::Selector, 7, "id", "7", 0}}));
  // The "]" inside the quoted key text belongs to the text and does not close the selector.
  EXPECT_EQ(path_steps(R"($.items["k k"="a]b"])"),
            (std::vector<PathStep>{{StepKind::Member, 1, "items", {}, 0}, {StepKind::Selector, 7, "k k", "a]b", 0}}));
  // The largest index that fits 64 bits is still read; the refusals below include the number one
  // above it.
  EXPECT_EQ(path_steps("$.a[18446744073709551615]")->back().index, 18446744073709551615ull);
}

TEST(PathSteps, RefusesWhatIsNoPath) {
  // The list covers signs, wildcards, letters in place of an index, unclosed brackets and strings,
  // an empty key text, a bare space and an unknown escape.
  for (const std::string_view path :
       {"", "a.b", "$.a[+3]", "$.a[-1]", "$.a[*]", "$.a[x]", "$.a[18446744073709551616]", R"($."a")", "$.", "$.a[",
        "$.a[1", R"($["a)", "$.a[k=]", "$.a[k=v", "$.a b", "$[\"\\x\"]"})
    EXPECT_FALSE(path_steps(path)) << path;
}

}  // namespace
}  // namespace quorvel::comparison::json_patch
