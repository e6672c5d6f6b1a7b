/*
 * Checks how YAML text becomes nodes: resolve_plain is tried alone on unquoted scalars, then
 * build_documents on whole texts, where quoting, tags, anchors and repeated keys come into play.
 * Budgets are counted down in place, so what is left after a call shows what the text cost.
 * DUPLICATE_KEYS lives outside the calls and selects how repeated keys are treated, so a test that
 * depends on it must set it before building.
 */
#include "formats/yaml/scalars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/yaml/building.hpp"

namespace quorvel::comparison::yaml {
namespace {

// A failed build is recorded without stopping the test, and a null node is then returned in place
// of the result; only the first document is looked at.
Node read_one(std::string_view text) {
  auto docs = build_documents(text);
  EXPECT_TRUE(docs) << (docs ? "" : docs.error());
  return docs && !docs->empty() ? std::move(docs->front()) : Node{};
}

TEST(YamlScalars, PlainScalarsResolveByTheTable) {
  struct Case {
    const char* text;
    Node expected;
  };
  // The integer rows sit on the edges: 18446744073709551615 is the last unsigned value and one
  // more becomes an exact number, spelled in decimal even for hex input. Decimal digits after a
  // leading zero stay a string, and so does 1e400, which no finite double holds.
  const Case cases[] = {
      {"", Node::null()},
      {"~", Node::null()},
      {"Null", Node::null()},
      {"NULL", Node::null()},
      {"nULL", Node::string("nULL")},
      {"True", Node::from_bool(true)},
      {"FALSE", Node::from_bool(false)},
      {"yes", Node::string("yes")},
      {"no", Node::string("no")},
      {"on", Node::string("on")},
      {"off", Node::string("off")},
      {"+5", Node::from_unsigned(5)},
      {"-0", Node::from_unsigned(0)},
      {"0123", Node::string("0123")},
      {"007", Node::string("007")},
      {"0x1F", Node::from_unsigned(31)},
      {"-0x10", Node::from_signed(-16)},
      {"0o17", Node::from_unsigned(15)},
      {"0b101", Node::from_unsigned(5)},
      {"0x", Node::string("0x")},
      {"18446744073709551615", Node::from_unsigned(18446744073709551615ULL)},
      {"18446744073709551616", exact_number("18446744073709551616")},
      {"-9223372036854775808", Node::from_signed(INT64_MIN)},
      {"-9223372036854775809", exact_number("-9223372036854775809")},
      {"0x10000000000000000", exact_number("18446744073709551616")},
      {"1.5", Node::from_double(1.5)},
      {".5", Node::from_double(0.5)},
      {"1e2", Node::from_double(100)},
      {"-.inf", Node::from_double(-INFINITY)},
      {".Inf", Node::from_double(INFINITY)},
      {"1e400", Node::string("1e400")},
      {"1_000", Node::string("1_000")},
      {"abc", Node::string("abc")},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_plain(c.text), c.expected) << c.text;
  // NaN is unequal to itself, so it is tested with isnan and not as a row.
  EXPECT_TRUE(std::isnan(resolve_plain(".NaN").double_value));
  // Wider than 128 bits: a double, not an integer.
  const Node forty = resolve_plain("1234567890123456789012345678901234567890");
  EXPECT_EQ(forty.kind, Node::Kind::Double);
}

TEST(YamlScalars, StylesAndTagsDecideBeforeTheTable) {
  EXPECT_EQ(read_one("'123'"), Node::string("123"));
  EXPECT_EQ(read_one("|\n  true\n"), Node::string("true\n"));
  EXPECT_EQ(read_one("!!str 123"), Node::string("123"));
  EXPECT_EQ(read_one("!!int \"12\""), Node::from_unsigned(12));
  EXPECT_EQ(read_one("!!float 1"), Node::from_double(1));
  EXPECT_EQ(read_one("!!null ''"), Node::null());
  EXPECT_EQ(read_one("!point 3"), Node::tagged("point", Node::from_unsigned(3)));
  // A lone "!" stays as the tag's name, while !point loses its mark; in both the 3 inside still
  // resolves to a number.
  EXPECT_EQ(read_one("! 3"), Node::tagged("!", Node::from_unsigned(3)));
  EXPECT_EQ(read_one("!<tag:example.com,2000:x> 3"), Node::string("3"));
  EXPECT_EQ(read_one("!!map {a: 1}"), Node::mapping({Node::string("a"), Node::from_unsigned(1)}));
  for (auto [text, expected] : {std::pair{"!!int abc", "an integer"}, std::pair{"!!bool yes", "a boolean"},
                                std::pair{"!!float x", "a float"}, std::pair{"!!null 0", "null"}}) {
    auto docs = build_documents(text);
    ASSERT_FALSE(docs) << text;
    EXPECT_NE(docs.error().find(std::string("expected ") + expected), std::string::npos) << docs.error();
  }
}

TEST(YamlScalars, StandardDecimalReadingRefusesTheYamlWords) {
  EXPECT_EQ(standard_double("-1.5e3"), -1500.0);
  EXPECT_EQ(standard_double("+2"), 2.0);
  EXPECT_FALSE(standard_double(".inf"));
  EXPECT_FALSE(standard_double("nan"));
  EXPECT_FALSE(standard_double("1e"));
  // Overflow yields an infinity and not an empty result, so a caller that needs a finite value
  // must check for it.
  EXPECT_TRUE(std::isinf(*standard_double("1e400")));
  EXPECT_EQ(*standard_double("1e-400"), 0.0);
}

TEST(YamlNodes, TheNonceIsAVersionFourUuid) {
  auto digits = nonce();
  ASSERT_TRUE(digits);
  ASSERT_EQ(digits->size(), 32u);
  EXPECT_EQ(digits->find_first_not_of("0123456789abcdef"), std::string_view::npos);
  // Without dashes, the UUID's groups of 8, 4 and 4 digits put the version at index 12 and the
  // variant at 16, where binary 10xx leaves 8, 9, a or b.
  EXPECT_EQ((*digits)[12], '4');
  EXPECT_NE(std::string_view("89ab").find((*digits)[16]), std::string_view::npos);
  EXPECT_EQ(exact_number_tag(), "quorvel-exact-number-" + std::string(*digits));
  EXPECT_EQ(plain_string_tag(), "quorvel-plain-" + std::string(*digits));
}

TEST(YamlNodes, OwnTagsAreReadBackAndKeysHaveTexts) {
  EXPECT_EQ(exact_spelling(exact_number("1e400")), "1e400");
  EXPECT_EQ(exact_spelling(Node::tagged("!" + exact_number_tag(), Node::string("5"))), "5");
  // The prefix alone is not enough: a tag ending in another nonce is not read as an exact number.
  EXPECT_FALSE(exact_spelling(Node::tagged("quorvel-exact-number-0", Node::string("5"))));
  EXPECT_EQ(plain_string(Node::tagged(plain_string_tag(), Node::string("yes"))), "yes");
  EXPECT_EQ(key_text(Node::from_unsigned(1)), "1");
  EXPECT_EQ(key_text(Node::from_bool(true)), "true");
  EXPECT_EQ(key_text(Node::null()), "null");
  EXPECT_EQ(key_text(Node::from_double(1.5)), "1.5");
  EXPECT_EQ(key_text(exact_number("0.10000000000000001")), "0.10000000000000001");
  EXPECT_EQ(key_text(Node::sequence({Node::from_unsigned(1), Node::string("a b")})), "- 1\n- a b");
  // The double here is the key, since mapping takes keys and values alternately, so keys are
  // searched too.
  EXPECT_TRUE(has_float(Node::mapping({Node::from_double(1), Node::null()})));
  EXPECT_FALSE(has_float(Node::sequence({Node::from_unsigned(1)})));
}

TEST(YamlNodes, RepeatedKeysFailOrAreCollected) {
  DUPLICATE_KEYS.reset();
  auto refused = build_documents("a: 1\na: 2\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate entry with key a");
  // With a list in place a repeated key is collected: the later value 2 takes the first a's place
  // ahead of b, and the list receives the replaced value as text.
  DUPLICATE_KEYS.emplace();
  auto read = build_documents("a: 1\nb: 0\na: 2\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->front(), Node::mapping({Node::string("a"), Node::from_unsigned(2), Node::string("b"), Node::from_unsigned(0)}));
  ASSERT_EQ(DUPLICATE_KEYS->size(), 1u);
  EXPECT_EQ(DUPLICATE_KEYS->front(), (std::pair<std::string, std::string>{"a", "1"}));
  DUPLICATE_KEYS.reset();
}

TEST(YamlNodes, EachAliasIsItsOwnCopyAndCostsItsNodes) {
  auto read = build_documents("a: &x [1, 2]\nb: *x\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->front().value(1), read->front().value(0));
  // An anchored sequence of 100 items used 3,000 times costs about 303,000 nodes.
  std::string text = "a: &x [";
  for (int i = 0; i < 100; ++i) text += i ? ",1" : "1";
  text += "]\nb: [";
  for (int i = 0; i < 3000; ++i) text += i ? ",*x" : "*x";
  text += "]\n";
  std::uint64_t small = 300'000;
  // Each alias costs 101 nodes, the sequence and its 100 items, so 3,000 of them overrun 300,000;
  // 310,000 is enough and keeps at most 7,000.
  EXPECT_EQ(count_nodes(text, small).error(), "repetition limit exceeded");
  std::uint64_t large = 310'000;
  EXPECT_TRUE(count_nodes(text, large));
  EXPECT_LT(large, 10'000u);
}

// Counting and building are one reading; a refused repeated key gives way to an error that
// counting finds anywhere in the text, as a count before the building would.
TEST(YamlNodes, GuardedBuildingFailsAsCountingFirstWould) {
  DUPLICATE_KEYS.reset();
  // Each *x costs 11 nodes, so the 100 aliases need 1,100: too many for a budget of 500, well
  // within 5,000.
  std::string bomb = "x: &x [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\ny: [";
  for (int i = 0; i < 100; ++i) bomb += i ? ",*x" : "*x";
  bomb += "]\n";
  struct Case {
    std::string text;
    std::uint64_t budget;
    std::string error;
  };
  // Every row repeats the key a, yet the duplicate is reported only where nothing else fails: an
  // overrun budget, a syntax error or an undefined alias wins, even when it comes later in the
  // text.
  const std::vector<Case> cases = {
      {"a: 1\na: 2\n" + bomb, 500, "repetition limit exceeded"},
      {"a: 1\na: 2\n" + bomb, 5'000, "duplicate entry with key a"},
      {bomb + "a: 1\na: 2\n", 500, "repetition limit exceeded"},
      {"a: 1\na: 2\nb: [1\n", 5'000,
       "did not find expected ',' or ']' at line 4 column 1, while parsing a flow sequence at line 3 column 4"},
      {"a: &x 1\na: *y\n", 5'000, "found undefined alias y at line 2 column 4"},
  };
  for (const Case& c : cases) {
    // The budget is handed over by pointer and counted down, so each row works on a copy; the null
    // beside it sets no byte budget.
    std::uint64_t budget = c.budget;
    auto built = build_documents(c.text, AliasBudget{&budget, nullptr});
    ASSERT_FALSE(built) << c.text;
    EXPECT_EQ(built.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quorvel::comparison::yaml
