/*
 * Builds small trees and compares their canonical text with exact strings, once with the default
 * number writer and once with one passed in. A second test builds the same data with its members
 * in another order and expects the same text.
 */
#include "base/value/canonical_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/value/number_text.hpp"

namespace quorvel::value {
namespace {

Document built(const std::function<void(TreeBuilder&)>& build) {
  TreeBuilder b;
  build(b);
  return b.finish();
}

std::string canonical(const Document& doc) {
  std::string out;
  append_canonical_json(out, doc.root());
  return out;
}

// The structured engine writes numbers by their canonical spelling, the XML engine (whose values
// hold no numbers) as compact JSON; the rest of the text is the same for both.
TEST(CanonicalJson, MembersSortedItemsInOrderNumbersByTheCaller) {
  const struct {
    std::function<void(TreeBuilder&)> build;
    std::string_view compact_numbers;
    std::string_view spelled_numbers;
  } cases[] = {
      {[](TreeBuilder& b) { b.null(); }, "null", "null"},
      {[](TreeBuilder& b) { b.string("a\"b\x1f"); }, "\"a\\\"b\\u001f\"", "\"a\\\"b\\u001f\""},
      {[](TreeBuilder& b) { b.number(*Number::from_f64(1.5)); }, "1.5", "#15e-1"},
      {[](TreeBuilder& b) { b.begin_array().number(Number::from_u64(10)).boolean(true).end(); }, "[10,true,]",
       "[#1e1,true,]"},
      {[](TreeBuilder& b) { b.begin_object().name("b").null().name("a").begin_array().end().end(); },
       "{\"a\":[],\"b\":null,}", "{\"a\":[],\"b\":null,}"},
      {[](TreeBuilder& b) { b.begin_object().end(); }, "{}", "{}"},
      // A repeated name keeps its members' own order, whatever the sort.
      {[](TreeBuilder& b) {
         b.begin_object().name("k").string("2").name("a").null().name("k").string("1").name("k").string("3").end();
       },
       "{\"a\":null,\"k\":\"2\",\"k\":\"1\",\"k\":\"3\",}", "{\"a\":null,\"k\":\"2\",\"k\":\"1\",\"k\":\"3\",}"},
      {[](TreeBuilder& b) { b.begin_object().name("\xC3\xA9").null().name("z").null().name("Z").null().end(); },
       "{\"Z\":null,\"z\":null,\"\xC3\xA9\":null,}", "{\"Z\":null,\"z\":null,\"\xC3\xA9\":null,}"},
  };
  for (const auto& c : cases) {
    const Document doc = built(c.build);
    EXPECT_EQ(canonical(doc), c.compact_numbers);
    std::string spelled;
    // The # marks what came through this writer, so a number sent to the default one instead, even
    // inside an array, would show.
    append_canonical_json(spelled, doc.root(), [](std::string& out, const Node& n) {
      out += '#';
      out += canonical_number(to_compact_json(n));
    });
    EXPECT_EQ(spelled, c.spelled_numbers);
  }
}

TEST(CanonicalJson, EqualForMembersInAnyOrder) {
  const Document a = built([](TreeBuilder& b) {
    // The inner object's members are swapped between the two trees as well, so sorting has to
    // happen at every level.
    b.begin_object().name("x").number(Number::from_u64(1)).name("y").begin_object().name("q").null().name("p").null().end().end();
  });
  const Document b = built([](TreeBuilder& b) {
    b.begin_object().name("y").begin_object().name("p").null().name("q").null().end().name("x").number(Number::from_u64(1)).end();
  });
  EXPECT_EQ(canonical(a), canonical(b));
  // Two equally wrong texts would pass the comparison above, so the text itself is fixed too.
  EXPECT_EQ(canonical(a), "{\"x\":1,\"y\":{\"p\":null,\"q\":null,},}");
}

}  // namespace
}  // namespace quorvel::value
