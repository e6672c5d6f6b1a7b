/*
 * Feeds short lists of differences to insert, one after another into the same plan, and checks the
 * outcome. insert_all parses each path into steps for the left and the right document and stops at
 * the first difference that does not go in. One test expects a refusal for each list of a table;
 * the other builds one tree from four differences and reads back its members, its replacement and
 * its array changes.
 */
#include "engines/json_patch/plan.hpp"

#include <gtest/gtest.h>

#include "engines/json_patch/json_patch_test_support.hpp"

namespace quorvel::comparison::json_patch {
namespace {

using domain::DifferenceType;

using testing::read;

struct Insertion {
  std::string_view path;
  // Unset means the difference has the same path on both sides, and the left steps are then copied
  // for the right.
  std::optional<std::string_view> right_path;
  DifferenceType type;
};

// False has two sources: a path that path_steps cannot parse, or a difference that insert refuses.
// Differences taken in before that stay in the plan, so after false it may be partly built.
bool insert_all(Plan& plan, const value::Document& left, const value::Document& right, std::initializer_list<Insertion> list,
                const domain::StructuredCompareOptions& options = {}) {
  // Lookups are keyed by node address, so one KeyedPlaces belongs to one pair of documents and
  // goes away with this call.
  KeyedPlaces places;
  for (const Insertion& item : list) {
    const auto left_steps = path_steps(item.path);
    const auto right_steps = item.right_path ? path_steps(*item.right_path) : left_steps;
    if (!left_steps || !right_steps) return false;
    if (!insert(plan, left.root(), right.root(), Difference{item.path, *left_steps, *right_steps, item.type}, options,
                places))
      return false;
  }
  return true;
}

TEST(Insert, Refusals) {
  struct Case {
    const char* name;
    std::string_view left;
    std::string_view right;
    // The list's backing array lives as long as the cases array, because each Case is
    // brace-initialized in place there. A copy that outlives cases would refer to a dead array.
    std::initializer_list<Insertion> differences;
  };
  const Case cases[] = {
      {"index on the left, member on the right", R"({"a":[1]})", R"({"a":[2]})",
       {{"$.a[0]", "$.a.b", DifferenceType::Changed}}},
      {"keyed and index-based at once", R"({"a":[{"id":1,"v":1}]})", R"({"a":[{"id":1,"v":2}]})",
       {{"$.a[0].v", std::nullopt, DifferenceType::Changed}, {"$.a[id=1].v", std::nullopt, DifferenceType::Changed}}},
      {"below a replaced value", R"({"a":{"b":1}})", R"({"a":{"b":2}})",
       {{"$.a", std::nullopt, DifferenceType::Changed}, {"$.a.b", std::nullopt, DifferenceType::Changed}}},
      {"an added member the right lacks", "{}", "{}", {{"$.x", std::nullopt, DifferenceType::Added}}},
      {"a removed member the left lacks", "{}", "{}", {{"$.x", std::nullopt, DifferenceType::Removed}}},
      {"a member step into an array", "[1]", "[2]", {{"$.a", std::nullopt, DifferenceType::Changed}}},
      {"an added item beyond the right", "[]", "[1]", {{"$[1]", std::nullopt, DifferenceType::Added}}},
      {"a selector that names nothing", R"([{"id":1}])", R"([{"id":1}])",
       {{"$[id=2]", std::nullopt, DifferenceType::Removed}}},
      {"a warning", "{}", "{}", {{"$", std::nullopt, DifferenceType::Warning}}},
      {"steps of unequal length", R"({"a":{"b":1}})", R"({"a":{"b":2}})",
       {{"$.a.b", "$.a", DifferenceType::Changed}}},
  };
  for (const Case& c : cases) {
    Plan plan;
    // The two documents are temporaries that end with this statement, while the plan borrows
    // values from the right one. Only the returned flag is checked, and the plan is not read
    // afterwards.
    EXPECT_FALSE(insert_all(plan, read(c.left), read(c.right), c.differences)) << c.name;
  }
}

TEST(Insert, BuildsMembersArraysAndReplacements) {
  const value::Document left = read(R"({"a":[1,2,3],"b":1,"c":0})");
  const value::Document right = read(R"({"a":[1,3],"b":2,"d":0})");
  Plan plan;
  ASSERT_TRUE(insert_all(plan, left, right,
                         {{"$.a[1]", std::nullopt, DifferenceType::Removed},
                          {"$.b", std::nullopt, DifferenceType::Changed},
                          {"$.c", std::nullopt, DifferenceType::Removed},
                          {"$.d", std::nullopt, DifferenceType::Added}}));
  ASSERT_EQ(plan.kind, Plan::Kind::Members);
  // The array's changes hang below the member's own plan, so the path "$.a[1]" becomes a Nested
  // member "a" with an array plan that lists index 1.
  const ArrayPlan& array = *plan.members.at("a").plan->array;
  EXPECT_EQ(array.path, "$.a");
  EXPECT_EQ(array.removed, (std::set<std::size_t>{1}));
  // Removing left index 1 from [1,2,3] moves the item 3 from left index 2 to right index 1.
  EXPECT_TRUE(array.shifted);
  EXPECT_EQ(plan.members.at("b").plan->kind, Plan::Kind::Replace);
  EXPECT_EQ(plan.members.at("c").state, Member::State::Removed);
  EXPECT_EQ(plan.members.at("d").state, Member::State::Added);
}

}  // namespace
}  // namespace quorvel::comparison::json_patch
