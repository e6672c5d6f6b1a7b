/*
 * Checks which JSON Pointers reach a node, by placing markers in a small sample tree and seeing
 * whether its compact JSON changes. It then checks which spellings count as numbers, and how
 * markers compare with integers, doubles and each other. Small helpers build a fresh document for
 * each use.
 */
#include "base/value/exact_number_marker.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::value {
namespace {

Document enm_sample() {
  TreeBuilder builder;
  builder.begin_object();
  // This name and the next hold the two characters a pointer must escape: they are addressed as
  // "/a~1b" and "/a~01".
  builder.name("a/b").number(Number::from_u64(1));
  builder.name("a~1").number(Number::from_u64(2));
  builder.name("list").begin_array().number(Number::from_u64(3)).number(Number::from_u64(4)).end();
  builder.name("s").string("text");
  builder.end();
  return builder.finish();
}

Document enm_number(Number n) {
  TreeBuilder builder;
  builder.number(n);
  return builder.finish();
}

Document enm_marker(std::string_view spelling) {
  TreeBuilder builder;
  add_marker(builder, spelling);
  return builder.finish();
}

TEST(ExactNumberMarker, PointersAddressNodes) {
  struct Case {
    const char* pointer;
    bool changes;
  };
  // The refused pointers have a leading zero, a plus sign, "-" or nothing as the index, lack the
  // first slash, or name a member that is not there.
  const Case cases[] = {{"/a~1b", true}, {"/a~01", true},   {"/list/0", true}, {"/list/01", false},
                        {"/list/+1", false}, {"/list/-", false}, {"/list/", false}, {"a/b", false},
                        {"/s", true},        {"/none", false}};
  const std::string plain = to_compact_json(enm_sample().root());
  for (const Case& c : cases) {
    const Document marked = with_markers(enm_sample(), {{c.pointer, "1.50"}});
    EXPECT_EQ(to_compact_json(marked.root()) != plain, c.changes) << c.pointer;
  }
  // The empty pointer addresses the root, so the whole document becomes one marker.
  const Document whole = with_markers(enm_sample(), {{"", "7"}});
  EXPECT_EQ(marker_spelling(whole.root()), "7");
  const Document item = with_markers(enm_sample(), {{"/list/1", "4.0"}});
  EXPECT_EQ(marker_spelling(*item.root().get("list")->at(1)), "4.0");
}

TEST(ExactNumberMarker, SpellingsAndEquality) {
  // `add_marker` accepts any text; it is the reading side that refuses "abc".
  EXPECT_FALSE(marker_spelling(enm_marker("abc").root()));
  EXPECT_TRUE(marker_spelling(enm_marker("-Infinity").root()));
  EXPECT_TRUE(marker_key().starts_with("$quorvel:exactNumber:"));
  // The 32 digits are there only if the system gave random bytes.
  EXPECT_EQ(marker_key().size(), std::string_view("$quorvel:exactNumber:").size() + 32);
  const auto one = enm_number(Number::from_u64(1));
  const auto one_double = enm_number(*Number::from_f64(1.0));
  const auto one_half = enm_number(*Number::from_f64(1.5));
  const auto tenth = enm_number(*Number::from_f64(0.1));
  const auto hundred = enm_number(Number::from_u64(100));
  EXPECT_TRUE(values_equal(one.root(), one_double.root(), false));
  EXPECT_TRUE(values_equal(enm_marker("1.50").root(), one_half.root(), false));
  EXPECT_TRUE(values_equal(one_half.root(), enm_marker("1.50").root(), true));
  // The same pair differs here and matches on the next line: `exact` compares the written digits,
  // otherwise both sides read as the double 0.1.
  EXPECT_FALSE(values_equal(tenth.root(), enm_marker("0.10000000000000001").root(), true));
  EXPECT_TRUE(values_equal(tenth.root(), enm_marker("0.10000000000000001").root(), false));
  EXPECT_TRUE(values_equal(enm_marker("100").root(), hundred.root(), true));
  EXPECT_TRUE(values_equal(enm_marker("1e2").root(), hundred.root(), false));
  EXPECT_TRUE(values_equal(enm_marker("1.50").root(), enm_marker("1.5").root(), false));
  // Neither text reads as a number, so these compare as plain objects, where the trailing space
  // makes the strings differ.
  EXPECT_FALSE(values_equal(enm_marker("abc").root(), enm_marker("abc ").root(), false));
}

}  // namespace
}  // namespace quorvel::value
