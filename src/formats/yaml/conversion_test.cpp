/*
 * Checks the conversion by its three results together: the compact JSON, the warnings with their
 * group keys, and the recorded number spellings. Nodes are built by hand, so no YAML text is
 * parsed for them. The location, JSON-limit and anchor tests call their functions directly,
 * without the convert helper.
 */
#include "formats/yaml/conversion.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/value/tree.hpp"

namespace quorvel::comparison::yaml {
namespace {

struct Converted {
  std::string json;
  Conversion conversion;
};

// The node is taken by value because to_json consumes it. The warnings name the side "Left", the
// label given here.
Converted convert(Node node) {
  Converted out;
  value::TreeBuilder builder;
  to_json(std::move(node), "Left", Location::root(), builder, out.conversion);
  out.json = value::to_compact_json(builder.finish().root());
  return out;
}

// Entries 0 and 2 both read "1": the value "b" wins but stands before "x", where the first one
// was. The group key holds the replaced value as JSON, so a string keeps its quotes.
TEST(YamlConversion, KeysThatReadAlikeKeepTheFirstPlaceAndTheLastValue) {
  const auto c = convert(Node::mapping({Node::from_unsigned(1), Node::string("a"), Node::string("x"), Node::null(),
                                        Node::string("1"), Node::string("b")}));
  EXPECT_EQ(c.json, R"({"1":"b","x":null})");
  ASSERT_EQ(c.conversion.warnings.size(), 1u);
  EXPECT_EQ(c.conversion.warnings[0].message,
            "Left YAML has the key at $.1 twice, written in two ways that compare alike, as 1 and \"1\" do; the last "
            "value is used");
  EXPECT_EQ(c.conversion.warnings[0].key, std::string("$.1") + '\0' + "\"a\"");
}

// Warnings come in entry order. The exact number gives none: it is clamped to the largest double,
// and its spelling is kept under the pointer with "/" escaped as "~1".
TEST(YamlConversion, TagsNonFiniteNumbersAndExactNumbers) {
  const auto c = convert(Node::mapping({Node::string("p"), Node::tagged("point", Node::from_unsigned(3)),
                                        Node::string("q"), Node::from_double(std::numeric_limits<double>::infinity()),
                                        Node::string("a/b c"), exact_number("1e400")}));
  EXPECT_EQ(c.json, R"({"p":3,"q":".inf","a/b c":1.7976931348623157e+308})");
  ASSERT_EQ(c.conversion.warnings.size(), 2u);
  EXPECT_EQ(c.conversion.warnings[0].message, "Left YAML tag !point at $.p is ignored during semantic comparison");
  EXPECT_EQ(c.conversion.warnings[0].key, std::string("$.p") + '\0' + "point");
  EXPECT_EQ(c.conversion.warnings[1].message,
            "Left YAML contains a non-finite number at $.q; it is compared by its YAML spelling");
  ASSERT_EQ(c.conversion.spellings.size(), 1u);
  EXPECT_EQ(c.conversion.spellings[0], (value::NumberSpelling{"/a~1b c", "1e400"}));
}

// Each location points at its parent, so the parents are named variables that outlive the
// children.
TEST(YamlConversion, LocationsHaveBothPathForms) {
  const Location root = Location::root();
  const Location list = root.at_key("a_1");
  const Location item = list.at_index(2);
  const Location odd = item.at_key("two words");
  EXPECT_EQ(odd.path(), "$.a_1[2][\"two words\"]");
  EXPECT_EQ(odd.pointer(), "/a_1/2/two words");
  EXPECT_EQ(root.at_key("").path(), "$[\"\"]");
  EXPECT_EQ(root.path(), "$");
  EXPECT_EQ(root.pointer(), "");
}

// The path passed in is the prefix of what is reported, as "$[1]" shows. An exact number is
// accepted although its double would overflow.
TEST(YamlConversion, WhatJsonCannotHold) {
  EXPECT_EQ(json_incompatibility(Node::from_double(std::numeric_limits<double>::infinity()), "$"),
            "has the number .inf at $, which JSON cannot hold");
  EXPECT_EQ(json_incompatibility(Node::mapping({Node::sequence({}), Node::null()}), "$"),
            "has a mapping, sequence, or tagged value as a key at $, which JSON cannot hold");
  EXPECT_EQ(json_incompatibility(Node::mapping({Node::from_unsigned(1), Node::null(), Node::string("1"), Node::null()}), "$[1]"),
            "has keys at $[1] that read as the same text, which JSON cannot hold apart");
  EXPECT_EQ(json_incompatibility(Node::sequence({Node::null(), Node::tagged("t", Node::null())}), "$"),
            "has the tag !t at $[1], which a JSON patch cannot carry");
  EXPECT_FALSE(json_incompatibility(exact_number("1e400"), "$"));
}

// The refused texts cover marks inside a word, in quotes, in a comment and before a blank. For
// node_start, "a: " and "a:" differ only in the blank that ":" needs.
TEST(YamlConversion, AnchorsAndAliasesAreFoundOutsideQuotesAndComments) {
  for (const char* yes : {"a: &x 1", "- *x", "a: !t &x 1", "b: 1\nc: [*x]"})
    EXPECT_TRUE(uses_anchors_or_aliases(yes)) << yes;
  for (const char* no : {"a: b&c", "a: '&x'", "a: 1 # &x", "a: & x", "a: \"*x\"", "a: 2*3"})
    EXPECT_FALSE(uses_anchors_or_aliases(no)) << no;
  EXPECT_TRUE(node_start("a: ", 3));
  EXPECT_FALSE(node_start("a:", 2));
  EXPECT_TRUE(node_start("[", 1));
  EXPECT_TRUE(node_start("a: !t ", 6));
  EXPECT_FALSE(node_start("a: b ", 5));
}

}  // namespace
}  // namespace quorvel::comparison::yaml
