/*
 * Builds small trees with a `TreeBuilder`, finishes them into documents and reads them back
 * through nodes, the compact JSON writer and the crossing to `Value`. Many checks compare the
 * whole JSON text, which covers order, nesting and values at once. One sample object with a
 * repeated name serves the tests of lookup, writing, moving, sharing and crossing. Nodes live in
 * their document, so a test that reads them over several statements keeps the document in a local.
 */
#include "base/value/tree.hpp"
#include "base/value/tree_bridge.hpp"
#include "base/value/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvel::value {
namespace {

// The name `id` comes first with a number and last with a string, so a result shows which of the
// two a reader took. The empty string, the null and the nested object cover the values easily lost
// on the way.
Document sample_document() {
  TreeBuilder b;
  b.begin_object();
  b.name("id").number(Number::from_u64(7));
  b.name("neg").number(Number::from_i64(-3));
  b.name("tags").begin_array().string("a").string("").boolean(true).null().end();
  b.name("inner").begin_object().name("x").number(*Number::from_f64(1.5)).end();
  b.name("id").string("again");
  b.end();
  return b.finish();
}

TEST(Tree, BuildsAndReadsInOrderWithRepeatedNames) {
  const Document doc = sample_document();
  const Node& root = doc.root();
  ASSERT_TRUE(root.is_object());
  ASSERT_EQ(root.size(), 5u);
  EXPECT_EQ(root.fields()[0].name(), "id");
  EXPECT_EQ(root.fields()[4].name(), "id");
  EXPECT_EQ(root.get("id")->as_number(), Number::from_u64(7));  // the first of a repeated name
  EXPECT_EQ(root.get("neg")->as_number(), Number::from_i64(-3));
  const Node& tags = *root.get("tags");
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags.at(0)->as_string(), "a");
  EXPECT_EQ(tags.at(1)->as_string(), "");
  EXPECT_TRUE(tags.at(2)->as_bool());
  EXPECT_TRUE(tags.at(3)->is_null());
  // One past the last index gives null, and so does asking an array for a name below.
  EXPECT_EQ(tags.at(4), nullptr);
  EXPECT_EQ(root.get("inner")->get("x")->as_number(), *Number::from_f64(1.5));
  EXPECT_EQ(root.get("missing"), nullptr);
  EXPECT_EQ(tags.get("a"), nullptr);
}

TEST(Tree, CompactTextMatchesTheValueWriter) {
  // The temporary document lives until the end of the full expression, long enough for the writer
  // to return its own string.
  EXPECT_EQ(to_compact_json(sample_document().root()),
            R"({"id":7,"neg":-3,"tags":["a","",true,null],"inner":{"x":1.5},"id":"again"})");
  // Finishing a builder that was given no value yields a null root.
  TreeBuilder empty;
  EXPECT_EQ(to_compact_json(empty.finish().root()), "null");
  TreeBuilder containers;
  containers.begin_array().begin_array().end().begin_object().end().end();
  EXPECT_EQ(to_compact_json(containers.finish().root()), "[[],{}]");
}

TEST(Tree, LargeObjectsFindNamesThroughTheirIndex) {
  TreeBuilder b;
  b.begin_object();
  constexpr int count = 1000;
  for (int i = 0; i < count; ++i) b.name("k" + std::to_string(i)).number(Number::from_u64(static_cast<unsigned>(i)));
  // The repeat stands at position 1000, far from the first `k5` at position 5, and the lookup
  // below must still return the earlier one.
  b.name("k5").string("repeated");
  const Document doc = b.finish();
  const Node& root = doc.root();
  ASSERT_EQ(root.size(), static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(root.get("k" + std::to_string(i))->as_number(), Number::from_u64(static_cast<unsigned>(i)));
  EXPECT_EQ(root.get("k5")->as_number(), Number::from_u64(5));
  EXPECT_EQ(root.get("k1000"), nullptr);
  EXPECT_EQ(root.get(""), nullptr);
}

TEST(Tree, EqualityIgnoresMemberOrderOnly) {
  TreeBuilder a;
  a.begin_object().name("x").number(Number::from_u64(1)).name("y").begin_array().null().end().end();
  TreeBuilder b;
  b.begin_object().name("y").begin_array().null().end().name("x").number(Number::from_u64(1)).end();
  // Members are in the same order as in `b`; only the empty array under `y` differs from the one
  // holding a null, so the inequality comes from the content.
  TreeBuilder c;
  c.begin_object().name("y").begin_array().end().name("x").number(Number::from_u64(1)).end();
  const Document da = a.finish(), db = b.finish(), dc = c.finish();
  EXPECT_EQ(da.root(), db.root());
  EXPECT_FALSE(da.root() == dc.root());
}

TEST(Tree, NumbersKeepTheSpellingTheirValueCannotHold) {
  TreeBuilder b;
  // The longer spelling below differs from 0.1 by 1e-22, far less than the gap between
  // neighbouring doubles there, so it stands for this same double and only the spelling keeps its
  // last digits.
  const Number rounded = *Number::from_f64(0.1);
  b.begin_array()
      .number(rounded, "0.1000000000000000000001")
      .number(Number::from_u64(3), "")
      .number(*Number::from_f64(1e300), "1e300")
      .end();
  const Document doc = b.finish();
  const Node& items = doc.root();
  EXPECT_EQ(items.at(0)->as_number(), rounded);
  EXPECT_EQ(items.at(0)->spelling(), "0.1000000000000000000001");
  EXPECT_EQ(items.at(1)->spelling(), "");  // an empty spelling keeps none
  EXPECT_EQ(items.at(1)->as_number(), Number::from_u64(3));
  EXPECT_EQ(items.at(2)->as_number(), *Number::from_f64(1e300));
  EXPECT_EQ(to_compact_json(items), "[0.1000000000000000000001,3,1e300]");
  TreeBuilder plain;
  plain.number(rounded);
  const Document other = plain.finish();
  EXPECT_EQ(other.root().spelling(), "");
  EXPECT_EQ(*items.at(0), other.root());  // equality is by value; spellings are compared by their readers
}

TEST(Tree, ALaterValueCanTakeAnEarlierMembersPlace) {
  TreeBuilder b;
  b.begin_object().name("a").number(Number::from_u64(1)).name("b").begin_array().end();
  ASSERT_EQ(b.open_members().size(), 2u);
  EXPECT_EQ(b.open_members()[1].name(), "b");
  // The new value may be a container: the place is remembered while the inner object is open, and
  // its `end` puts it where `a` held 1.
  b.replace(0).begin_object().name("x").null();
  EXPECT_EQ(b.open_members().size(), 1u);  // the inner object's
  b.end();
  b.replace(1).string("last");
  // Replacing added no member, so `c` becomes the third one, after `a` and `b`.
  b.name("c").boolean(true);
  b.end();
  EXPECT_TRUE(b.open_members().empty());
  EXPECT_EQ(to_compact_json(b.finish().root()), R"({"a":{"x":null},"b":"last","c":true})");
}

TEST(Tree, LastItemsCanMoveAmongEarlierOnes) {
  TreeBuilder b;
  b.begin_array().number(Number::from_u64(1)).number(Number::from_u64(2)).number(Number::from_u64(3));
  b.string("a").string("b").string("c");
  // Places are positions in the finished array: a, b and c take 0, 2 and 5, and 1, 2 and 3 fill
  // the free places 1, 3 and 4 in their old order.
  const std::size_t places[] = {0, 2, 5};
  b.place_last(places);
  b.end();
  EXPECT_EQ(to_compact_json(b.finish().root()), R"(["a",1,"b",2,3,"c"])");
}

TEST(Tree, MovingKeepsNodesAndLeavesNull) {
  Document doc = sample_document();
  // Comparing addresses rather than contents shows that the move carried the nodes over without
  // copying them.
  const Node* root = &doc.root();
  Document moved = std::move(doc);
  EXPECT_EQ(&moved.root(), root);
  EXPECT_TRUE(doc.root().is_null());  // NOLINT(bugprone-use-after-move): moved-from state is specified
}

TEST(Tree, SharedDocumentsHoldTheirNodesTogether) {
  Document doc = sample_document();
  const Node* root = &doc.root();
  const std::size_t reserved = doc.reserved();
  Document share = doc.share();
  EXPECT_EQ(&share.root(), root);
  EXPECT_EQ(share.reserved(), reserved);
  Document again = share.share();
  // Assigning empty documents drops the first two holds on the memory, leaving `again` as the only
  // one.
  doc = Document();
  share = Document();
  // The last share keeps the memory: its nodes still read back.
  EXPECT_EQ(&again.root(), root);
  constexpr std::string_view text = R"({"id":7,"neg":-3,"tags":["a","",true,null],"inner":{"x":1.5},"id":"again"})";
  EXPECT_EQ(to_compact_json(again.root()), text);
  // A builder that keeps a share keeps its memory too.
  TreeBuilder b;
  // The memory must be kept before `node` adds the root, which then becomes an item without a
  // copy. `again` has given up its hold here, so `outer` alone keeps the nodes alive.
  b.keep(std::move(again));
  b.begin_array().node(*root).end();
  const Document outer = b.finish();
  EXPECT_EQ(to_compact_json(outer.root()), "[" + std::string(text) + "]");
  EXPECT_TRUE(Document().share().root().is_null());
}

TEST(Tree, RepeatedTextsReadBack) {
  // Texts that share the cache's slots, short and long, each met again.
  TreeBuilder b;
  b.begin_array();
  std::string expected = "[";
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 300; ++i) {
      // Lengths run from 1 to 22 bytes, on both sides of the builder's limit of 16 for short
      // texts, and there are far more short texts than its 64 recent slots, so slots are
      // overwritten between the two rounds.
      const std::string text = std::string(static_cast<std::size_t>(i % 20), 'x') + std::to_string(i);
      b.string(text);
      // A comma goes before every text but the first, when `expected` is still the lone bracket.
      expected += (expected.size() > 1 ? ",\"" : "\"") + text + "\"";
    }
  EXPECT_EQ(to_compact_json(b.finish().root()), expected + "]");
}

TEST(Tree, ABuilderServesOneDocumentAfterAnother) {
  TreeBuilder b;
  Document first = b.begin_object().name("k").string("v").end().finish();
  // What the builder stored for the first document went with it.
  Document second = b.begin_object().name("k").string("v").end().finish();
  // Frees the first document before the second is read. Both use the same name and text, so a
  // second document that still pointed at the first one's bytes would be reading freed memory.
  first = Document();
  EXPECT_EQ(to_compact_json(second.root()), R"({"k":"v"})");
}

TEST(Tree, ManyNodesTakeFewBlocks) {
  TreeBuilder b;
  b.begin_array();
  constexpr std::size_t count = 200'000;
  // Each item is an object of its own, so this closes 200,000 small containers inside one open
  // array.
  for (std::size_t i = 0; i < count; ++i) b.begin_object().name("id").number(Number::from_u64(i)).end();
  const Document doc = b.finish();
  ASSERT_EQ(doc.root().size(), count);
  EXPECT_EQ(doc.root().at(count - 1)->get("id")->as_number(), Number::from_u64(count - 1));
  // Each item: one node and one field, plus the names; the blocks double, so at most about twice that is reserved.
  EXPECT_LT(doc.reserved(), 3 * count * (sizeof(Node) + sizeof(Field) + 2));
}

}  // namespace
}  // namespace quorvel::value

namespace quorvel::value {
namespace {

TEST(TreeBridge, CrossesToTheHeapTreeWithRepeatedNamesReplacedInPlace) {
  const Document doc = sample_document();
  const Value v = to_value(doc.root());
  // Unlike `get` on the arena tree, which finds the first `id`, the heap tree holds the last
  // value, still at the first place.
  EXPECT_EQ(to_compact_json(v), R"({"id":"again","neg":-3,"tags":["a","",true,null],"inner":{"x":1.5}})");

  TreeBuilder deep;
  // The arrays are left open on purpose: `finish` closes all 1000, giving a tree deep enough to
  // exercise the explicit stack of `to_value`.
  for (int i = 0; i < 1000; ++i) deep.begin_array();
  const Document nested = deep.finish();
  const Value crossed = to_value(nested.root());
  EXPECT_TRUE(crossed.is_array());
}

}  // namespace
}  // namespace quorvel::value
