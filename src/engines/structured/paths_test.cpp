/*
 * Table tests for the item key spelling and for path rules, where each row prints its own spelling
 * or its rule and path when it fails.
 */
#include "engines/structured/paths.hpp"

#include <gtest/gtest.h>

#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::structured {
namespace {

using value::Value;

// The result of from_f64 is dereferenced unchecked, so pass only doubles that it accepts.
Value dbl(double d) { return Value(*value::Number::from_f64(d)); }

// Plain notation is for a double that is itself the key: 1e21 alone is written out in full, while
// the same number inside an array key keeps the "1e+21" of compact JSON.
TEST(KeySpelling, ByKind) {
  struct Case {
    Value key;
    std::string_view spelling;
  } cases[] = {
      {dbl(2.0), "2"},
      {dbl(-0.0), "0"},
      {dbl(0.5), "0.5"},
      {dbl(-1.25), "-1.25"},
      {dbl(1e21), "1000000000000000000000"},
      {dbl(1e-7), "0.0000001"},
      {Value(7), "7"},
      {Value(-7), "-7"},
      {Value(true), "true"},
      {Value(), "null"},
      {Value(value::Array{Value("a"), Value(1), dbl(1e21)}), "[\"a\",1,1e+21]"},
      {Value("x y"), "x y"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_spelling(value::from_value(c.key).root()), c.spelling) << c.spelling;
}

// A keyed step is compared as plain text, so a rule with [id=7] does not match a path with [0],
// even if both mean the same item; a caller has to offer the path in both spellings. A "[*]" takes
// either one, and also a dotted name, but it needs a step to take: "$.items[*]" does not match
// "$.items".
TEST(PathMatches, RuleSyntax) {
  struct Case {
    std::string_view rule;
    std::string_view path;
    bool matches;
  } cases[] = {
      {"$", "$", true},
      {"$", "$.a", false},
      {"$.*", "$", true},
      {"$.*", "$.a[0]", true},
      {"", "$", false},
      {"", "$.a", false},
      {"items", "$.items", true},
      {"$.items", "$.items", true},
      {"items", "$.itemsX", false},
      {"[0]", "$[0]", true},
      {"[0]", "$.a", false},
      {"$.items[*].id", "$.items[3].id", true},
      {"$.items[*].id", "$.items.first.id", true},
      {"$.items[*].id", "$.items[\"a b\"].id", true},
      {"$.items[*].id", "$.items[\"a]b\"].id", true},
      {"$.items[*].id", "$.items.id", false},
      {"$.items[*].id", "$.items[3].idx", false},
      {"$.items[*]", "$.items", false},
      {"$.items[*]", "$.items[0]", true},
      {"$.items.*", "$.items", true},
      {"$.items.*", "$.items[0]", true},
      {"$.items.*", "$.items.a.b", true},
      {"$.items.*", "$.itemsX", false},
      {"$['first name']", "$[\"first name\"]", true},
      {"$['it\\'s']", "$[\"it's\"]", true},
      {"$['open", "$['open", true},
      {"$.people[id=7].email", "$.people[id=7].email", true},
      {"$.people[id=7].email", "$.people[0].email", false},
      {"$.people[*].email", "$.people[id=7].email", true},
      {"$.people[*].email", "$.people[0].email", true},
      {"[*]", "$.a", true},
      {"[*][*]", "$[0]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_matches(c.rule, c.path), c.matches) << c.rule << " ~ " << c.path;
}

}  // namespace
}  // namespace quorvel::comparison::structured
