#include "formats/yaml/pre_passes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::yaml {
namespace {

TEST(YamlPrePasses, FlowNestingIsCountedWithoutParsing) {
  EXPECT_TRUE(flow_nesting_exceeds(std::string(1001, '['), 1000));
  EXPECT_FALSE(flow_nesting_exceeds(std::string(1000, '['), 1000));
  EXPECT_TRUE(flow_nesting_exceeds(std::string(129, '{'), 128));
  const std::string three = "[[[";
  EXPECT_FALSE(flow_nesting_exceeds("'" + three + "'", 2));
  EXPECT_FALSE(flow_nesting_exceeds("\"" + three + "\"", 2));
  EXPECT_FALSE(flow_nesting_exceeds("a: 1 # " + three, 2));
  EXPECT_FALSE(flow_nesting_exceeds("a: a" + three, 2));
  EXPECT_TRUE(flow_nesting_exceeds("[a#[[", 2));
  EXPECT_FALSE(flow_nesting_exceeds("[a #[[", 2));
  EXPECT_TRUE(flow_nesting_exceeds("['it''s' , \"a\\\"b\", [[", 2));
  EXPECT_TRUE(flow_nesting_exceeds("]]]]\n[[[", 2));
  EXPECT_TRUE(flow_nesting_exceeds("a: |\n  [[[\n", 2));
}

TEST(YamlPrePasses, OverflowingFloatTexts) {
  for (const char* text : {"1e400", "-1e400", "1.5E+309", "+1e400"}) EXPECT_TRUE(overflowing_float(text)) << text;
  for (const char* text : {"1e308", "1.2.3e400", "1e", "e400", ".e400", "", "abc"})
    EXPECT_FALSE(overflowing_float(text)) << text;
  EXPECT_TRUE(overflowing_float(std::string(310, '9')));
  EXPECT_FALSE(overflowing_float(std::string(309, '9')));
  EXPECT_TRUE(overflowing_float("-" + std::string(309, '9')));
}

TEST(YamlPrePasses, QuotedMergeKeysAreSetAsideAndBack) {
  Node doc = Node::mapping({Node::string("<<"), Node::from_unsigned(1), Node::string("m"),
                            Node::mapping({Node::string("<<"), Node::from_unsigned(2)})});
  set_quoted_merge_keys_aside(doc, "", [](const std::string& pointer) { return pointer == "/m"; });
  EXPECT_EQ(doc.key(0).text, "<<");
  EXPECT_EQ(doc.value(1).key(0).text, merge_key_marker);
  set_quoted_merge_keys_aside(doc, "", [](const std::string&) { return false; });
  EXPECT_EQ(doc.value(1).key(0).text, "<<");
}

TEST(YamlPrePasses, PlainOverflowingFloatsBecomeExactNumbers) {
  const std::string text = "a: 1e400\nb: '1e400'\nc: !t 1e400\n";
  Node doc = Node::mapping({Node::string("a"), Node::string("1e400"), Node::string("b"), Node::string("1e400"),
                            Node::string("c"), Node::tagged("t", Node::string("1e400"))});
  ASSERT_TRUE(has_overflowing_text(doc));
  mark_overflowing_floats(doc, ScalarStyles::read(text, overflowing_float), 0, "");
  EXPECT_EQ(doc.value(0), exact_number("1e400"));
  EXPECT_EQ(doc.value(1), Node::string("1e400"));
  EXPECT_EQ(doc.value(2), Node::tagged("t", Node::string("1e400")));
}

}  // namespace
}  // namespace quorvel::comparison::yaml
