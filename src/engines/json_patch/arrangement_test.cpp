/*
 * Runs Writer::arrange on small hand-made plans and checks the steps, slots or notes that come
 * out. Steps are written as kind, source, target and right index, slots as a right flag and an
 * index. The arrays are parsed from JSON, and each plan sets only the fields its test needs.
 */
#include <gtest/gtest.h>

#include "engines/json_patch/json_patch_test_support.hpp"
#include "engines/json_patch/writer.hpp"

namespace quorvel::comparison::json_patch {
namespace {

using ArrayKind = ArrayStep::Kind;

using testing::read;

struct Arranged {
  Arrangement arrangement;
  std::vector<std::string> notes;
};

// Steps are always asked for, so a test that finds none sees a refusal over cost.
Arranged arrange(const ArrayPlan& plan, const value::Document& left, const value::Document& right, const HeldItems& held = {}) {
  static const structured::ExactNumbers numbers;
  Arranged out;
  Writer writer(out.notes, numbers, held);
  out.arrangement = writer.arrange(plan, left.root().items(), right.root().items(), true);
  return out;
}

TEST(Arrangement, ReorderedItemsMoveOnce) {
  ArrayPlan plan;
  plan.path = "$";
  plan.reordered = true;
  // The items have the right positions 1, 2, 0; a and b already rise, so only c moves.
  const auto arranged = arrange(plan, read(R"(["a","b","c"])"), read(R"(["c","a","b"])"));
  ASSERT_TRUE(arranged.arrangement.steps);
  EXPECT_EQ(*arranged.arrangement.steps, (std::vector<ArrayStep>{{ArrayKind::Move, 2, 0, 0}}));
  EXPECT_EQ(arranged.arrangement.slots, (std::vector<Slot>{{false, 2}, {false, 0}, {false, 1}}));
}

TEST(Arrangement, RemovalsFirstFromTheHighestDown) {
  ArrayPlan plan;
  plan.path = "$";
  plan.shifted = true;
  plan.removed = {1, 3};
  plan.added = {3};
  plan.anchors = {{3, 5}};  // an addition names the left position it goes before
  // Removing 3 and then 1 leaves 0, 2, 4. No left item is at or past anchor 5, so right item 3
  // goes to the end, position 3.
  const auto arranged = arrange(plan, read("[0,1,2,3,4]"), read("[0,2,4,9]"));
  ASSERT_TRUE(arranged.arrangement.steps);
  EXPECT_EQ(*arranged.arrangement.steps,
            (std::vector<ArrayStep>{{ArrayKind::Remove, 0, 3, 0}, {ArrayKind::Remove, 0, 1, 0}, {ArrayKind::Add, 0, 3, 3}}));
}

TEST(Arrangement, KeyedAdditionsFollowTheKeptItemBefore) {
  ArrayPlan plan;
  plan.path = "$";
  plan.key = "id";
  plan.added = {0, 2};
  // Position 2 of the second addition already counts the item added at 0.
  const auto arranged = arrange(plan, read(R"([{"id":1},{"id":3}])"), read(R"([{"id":0},{"id":1},{"id":2},{"id":3}])"));
  ASSERT_TRUE(arranged.arrangement.steps);
  EXPECT_EQ(*arranged.arrangement.steps, (std::vector<ArrayStep>{{ArrayKind::Add, 0, 0, 0}, {ArrayKind::Add, 0, 2, 2}}));
}

TEST(Arrangement, HeldItemsKeepReviewedAdditionsOut) {
  ArrayPlan plan;
  plan.path = "$.a";
  plan.added = {2};
  // Item 1 is held, which ends the additions there, and item 2 cannot go in without leaving a gap.
  // The steps are present but empty, unlike a refusal.
  const auto arranged = arrange(plan, read(R"(["p"])"), read(R"(["p","x","y"])"), {{"$.a", {1}}});
  ASSERT_TRUE(arranged.arrangement.steps);
  EXPECT_TRUE(arranged.arrangement.steps->empty());
  EXPECT_EQ(arranged.notes, std::vector<std::string>{"$.a[2] is marked reviewed but left out, as the array changes it "
                                                     "depends on are not marked reviewed"});
}

TEST(Arrangement, IgnoredItemsAfterARemovalGoToo) {
  ArrayPlan plan;
  plan.path = "$";
  plan.removed = {3};
  // The right items are all objects, so the whole tail from 3 goes, including item 4, which the
  // plan does not name.
  const auto arranged = arrange(plan, read(R"([{},{},{},{"a":3},{"a":4}])"), read(R"([{},{},{}])"));
  ASSERT_TRUE(arranged.arrangement.steps);
  EXPECT_EQ(*arranged.arrangement.steps, (std::vector<ArrayStep>{{ArrayKind::Remove, 0, 4, 0}, {ArrayKind::Remove, 0, 3, 0}}));
  EXPECT_EQ(arranged.notes, std::vector<std::string>{"$[4] is ignored, but the patch removes it so that it does not "
                                                     "move into the place of a removed item"});
}

TEST(Arrangement, TooManyMovesGiveNoSteps) {
  std::string left = "[";
  std::string right = "[";
  constexpr int count = 5000;
  for (int i = 0; i < count; ++i) {
    left += (i == 0 ? "" : ",") + std::to_string(i);
    // The right side is the left reversed, so only one item can stay: 4999 moves over 5000 slots
    // make 24,995,000, above the limit. The slots still come out in right order.
    right += (i == 0 ? "" : ",") + std::to_string(count - 1 - i);
  }
  ArrayPlan plan;
  plan.path = "$";
  plan.reordered = true;
  const auto arranged = arrange(plan, read(left + "]"), read(right + "]"));
  EXPECT_FALSE(arranged.arrangement.steps);
  EXPECT_EQ(arranged.arrangement.slots.front(), (Slot{false, count - 1}));
  EXPECT_EQ(arranged.arrangement.slots.back(), (Slot{false, 0}));
}

}  // namespace
}  // namespace quorvel::comparison::json_patch
