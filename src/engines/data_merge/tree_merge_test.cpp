/*
 * Checks the merge from JSON text to JSON text, along with the comparison helpers beneath it.
 * Tables of cases go through tm_merged_views, which parses three texts, merges them from the path
 * "$" and writes the views back as compact JSON. The last test calls equality, change counts,
 * identity texts and item identifiers directly.
 */
#include "engines/data_merge/tree_merge.hpp"

#include <gtest/gtest.h>

#include "base/value/tree.hpp"
#include "formats/json/syntax.hpp"

namespace quorvel::comparison::data_merge {
namespace {

value::Document tm_tree_of(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return std::move(read->document);
}

// Holding the views as text makes the checks sensitive to member order and to how a number is
// written, which equal() would let pass.
struct TmViews {
  std::string ours, theirs, base;
  std::vector<std::string> conflicts;
};

// The three documents stay in local variables because the merged views point into them until
// build_view has copied the values out.
TmViews tm_merged_views(std::string_view base, std::string_view ours, std::string_view theirs) {
  const auto b = tm_tree_of(base), o = tm_tree_of(ours), t = tm_tree_of(theirs);
  Merger merger;
  const Merged m = merger.merge("$", &b.root(), &o.root(), &t.root());
  return {value::to_compact_json(build_view(m.ours).root()), value::to_compact_json(build_view(m.theirs).root()),
          value::to_compact_json(build_view(m.base).root()), merger.conflicts};
}

TEST(TreeMerge, Objects) {
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged_ours;
    const char* merged_theirs;
    std::vector<std::string> conflicts;
  };
  // Where the sides conflict, each view keeps its own value: a removed against a changed "a" is
  // missing from ours, is 2 in theirs and is listed as $.a. In the "v" row 1.0 and 1 agree against
  // 2, and both views take ours's writing. The last row shows members coming out sorted by name.
  const Case cases[] = {
      {R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":1,"c":3})", R"({"a":2,"b":1,"c":3})",
       R"({"a":2,"b":1,"c":3})", {}},
      {R"({"a":1})", R"({"a":5})", R"({"a":5})", R"({"a":5})", R"({"a":5})", {}},
      {R"({"a":1,"b":0})", R"({"b":0})", R"({"a":2,"b":0})", R"({"b":0})", R"({"a":2,"b":0})", {"$.a"}},
      {R"({"v":2})", R"({"v":1.0})", R"({"v":1})", R"({"v":1.0})", R"({"v":1.0})", {}},
      {R"({"m":{"x":1}})", R"({"m":"text"})", R"({"m":{"x":2}})", R"({"m":"text"})", R"({"m":{"x":2}})", {"$.m"}},
      {R"({"a b":1})", R"({"a b":2})", R"({"a b":3})", R"({"a b":2})", R"({"a b":3})", {"$[\"a b\"]"}},
      {R"({"z":1,"a":1})", R"({"z":2,"a":1})", R"({"z":1,"a":2})", R"({"a":2,"z":2})", R"({"a":2,"z":2})", {}},
  };
  for (const Case& c : cases) {
    const auto views = tm_merged_views(c.base, c.ours, c.theirs);
    EXPECT_EQ(views.ours, c.merged_ours) << c.ours << " " << c.theirs;
    EXPECT_EQ(views.theirs, c.merged_theirs) << c.ours << " " << c.theirs;
    EXPECT_EQ(views.conflicts, c.conflicts) << c.ours << " " << c.theirs;
  }
}

TEST(TreeMerge, Arrays) {
  struct Case {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged_ours;
    std::vector<std::string> conflicts;
  };
  // In the second row ours alone reorders, so its order holds while the rename from theirs lands
  // in the moved item. In the third both reorder and disagree, so the array conflicts as a whole
  // at "$". The front insertion and the append touch the base at 0 and at 3, so they do not
  // overlap.
  const Case cases[] = {
      // Keyed: a change and an insertion after id 3.
      {R"([{"id":1},{"id":2,"v":0},{"id":3}])", R"([{"id":1},{"id":2,"v":1},{"id":3}])",
       R"([{"id":1},{"id":2,"v":0},{"id":3},{"id":9}])", R"([{"id":1},{"id":2,"v":1},{"id":3},{"id":9}])", {}},
      // Keyed: ours moves id 1 to the end, theirs renames it.
      {R"([{"id":1,"n":"a"},{"id":2}])", R"([{"id":2},{"id":1,"n":"a"}])", R"([{"id":1,"n":"b"},{"id":2}])",
       R"([{"id":2},{"id":1,"n":"b"}])", {}},
      // Keyed: both reorder differently.
      {R"([{"id":1},{"id":2},{"id":3}])", R"([{"id":2},{"id":1},{"id":3}])", R"([{"id":3},{"id":2},{"id":1}])",
       R"([{"id":2},{"id":1},{"id":3}])", {"$"}},
      // Keyed: conflicting change names the keyed path.
      {R"([{"id":2,"v":0}])", R"([{"id":2,"v":1}])", R"([{"id":2,"v":2}])", R"([{"id":2,"v":1}])",
       {"$[id=2].v"}},
      // Sequences: front insert and append arrive.
      {"[1,2,3]", "[0,1,2,3]", "[1,2,3,4]", "[0,1,2,3,4]", {}},
      // The same insertion once.
      {"[1,3]", "[1,2,3]", "[1,2,3]", "[1,2,3]", {}},
      // Both replace item 2 with objects: merged inside.
      {R"([1,2,{"a":0,"b":0}])", R"([1,2,{"a":1,"b":0}])", R"([1,2,{"a":0,"b":1}])", R"([1,2,{"a":1,"b":1}])", {}},
      {R"([1,2,{"a":0}])", R"([1,2,{"a":1}])", R"([1,2,{"a":2}])", R"([1,2,{"a":1}])", {"$[2].a"}},
      // Ours deletes what theirs changes: the whole array.
      {"[1,2,3]", "[1,3]", "[1,5,3]", "[1,3]", {"$"}},
  };
  for (const Case& c : cases) {
    // The table has no column for theirs, so this test checks the ours view and the conflict
    // paths.
    const auto views = tm_merged_views(c.base, c.ours, c.theirs);
    EXPECT_EQ(views.ours, c.merged_ours) << c.ours << " " << c.theirs;
    EXPECT_EQ(views.conflicts, c.conflicts) << c.ours << " " << c.theirs;
  }
}

TEST(TreeMerge, EqualityCountsAndIdentities) {
  const auto one = tm_tree_of("1"), one_point_zero = tm_tree_of("1.0"), ab = tm_tree_of(R"({"a":1,"b":2})"),
             ba = tm_tree_of(R"({"b":2,"a":1})"), abc = tm_tree_of(R"({"a":1,"b":2,"c":3})");
  EXPECT_TRUE(equal(one.root(), one_point_zero.root()));
  // Member order does not matter to equal(), but it does to the identity text checked below, so a
  // sequence diff sees these two objects as different items.
  EXPECT_TRUE(equal(ab.root(), ba.root()));
  EXPECT_FALSE(equal(ab.root(), abc.root()));
  EXPECT_EQ(write_identity(one.root()), "#1");
  EXPECT_EQ(write_identity(one_point_zero.root()), "#1");
  EXPECT_NE(write_identity(ab.root()), write_identity(ba.root()));
  const auto string_one = tm_tree_of(R"("#1")");
  // The string keeps its JSON quotes in the identity text, so it cannot pass for the number 1.
  EXPECT_NE(write_identity(string_one.root()), "#1");
  const auto base = tm_tree_of(R"({"a":1,"b":1,"list":[1,2]})"), side = tm_tree_of(R"({"a":2,"b":2,"c":1,"list":[3,2]})");
  // The four changes are a, b, the added c and the list, which counts once although one of its
  // items changed.
  EXPECT_EQ(count_changes(&base.root(), &side.root()), 4u);
  EXPECT_EQ(count_changes(&base.root(), &base.root()), 0u);
  // With no base the whole tree is a single addition, however many members it has.
  EXPECT_EQ(count_changes(nullptr, &base.root()), 1u);
  const auto dup = tm_tree_of(R"([{"id":1},{"id":1}])");
  EXPECT_FALSE(item_ids(dup.root().items(), "id"));
  const auto mixed = tm_tree_of(R"([{"id":"7"},{"id":8}])");
  // String and number identifiers both come back as text, so one array may mix them.
  EXPECT_EQ(item_ids(mixed.root().items(), "id"), (std::vector<std::string>{"7", "8"}));
}

}  // namespace
}  // namespace quorvel::comparison::data_merge
