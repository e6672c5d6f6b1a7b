/*
 * Checks how GraphQL schema text is read into a tree and how two schemas are compared. The reading
 * tests mostly render the parsed tree as compact JSON, so they check the order of members along
 * with their values. The others call single steps directly: stripping, tokens, the kind of a type,
 * comparison of raw texts. Broken and empty schemas are among the inputs, and the tests expect a
 * partial or empty tree from them.
 */
#include "formats/api/graphql.hpp"

#include <gtest/gtest.h>

#include "base/value/tree.hpp"

namespace quorvel::comparison::api {
namespace {

std::string types_of(std::string_view sdl) { return value::to_compact_json(parse_graphql("Left", sdl).tree.root()); }

// Fields keep their source order, and "__kind" or "__implements" follows them. A type defined
// twice takes the later definition at its first place: A, B, then A again gives A before B,
// holding only y. An extend block adds nothing, and "type T {", cut short, still gives an empty T.
TEST(GraphqlReading, DefinitionsBecomeTypesWithSignatures) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"type Query { me: User }", R"({"types":{"Query":{"me":"User"}}})"},
      {"type Query {\n  id: ID!\n  user(id: ID!): User\n"
       "  posts(first: Int = 10, after: String): [Post!]! @cost(weight: 2)\n}",
       R"~({"types":{"Query":{"id":"ID!","user":"(id: ID!): User","posts":"(first: Int = 10 after: String):[Post!]! @cost(weight: 2)"}}})~"},
      {"input NewUser { count: Int! = 5 name: String = \"\"\"a\"\"\" }",
       R"({"types":{"NewUser":{"count":"Int! = 5","name":"String = \"a\"","__kind":"input"}}})"},
      {"interface Node { id: ID! }", R"({"types":{"Node":{"id":"ID!","__kind":"interface"}}})"},
      {"type User implements Node & Entity @key(fields: \"id\") { id: ID! }",
       R"({"types":{"User":{"id":"ID!","__implements":["Node","Entity"]}}})"},
      {"enum Role { ADMIN USER @deprecated(reason: \"old\") }",
       R"({"types":{"Role":{"ADMIN":"enum value","USER":"enum value"}}})"},
      {"type Query {\n  \"\"\"The caller\"\"\"\n  me: User\n}", R"({"types":{"Query":{"me":"User"}}})"},
      {"type Q { f(o: In = {a: 1}): Int g: Int }", R"({"types":{"Q":{"f":"(o: In ={a: 1}): Int","g":"Int"}}})"},
      {"type A\ntype B { x: Int }", R"({"types":{"A":{},"B":{"x":"Int"}}})"},
      {"type A { x: Int }\nextend type A { y: Int }", R"({"types":{"A":{"x":"Int"}}})"},
      {"type A { x: Int y: Int }\ntype B { z: Int }\ntype A { y: String }", R"({"types":{"A":{"y":"String"},"B":{"z":"Int"}}})"},
      {"type A { x: Int x: String }", R"({"types":{"A":{"x":"String"}}})"},
      {"union U = A | B\nscalar Date\nschema { query: Q }", R"({"types":{}})"},
      {"", R"({"types":{}})"},
      {"type", R"({"types":{}})"},
      {"enum E", R"({"types":{"E":{}}})"},
      {"type T {", R"({"types":{"T":{}}})"},
      {"# type Hidden { x: Int }\ntype Shown { x: Int }", R"({"types":{"Shown":{"x":"Int"}}})"},
  };
  for (const auto& [sdl, tree] : cases) EXPECT_EQ(types_of(sdl), tree) << sdl;
}

// Both defaults hold a real tab; a change of quoting alone must not look like a changed signature.
TEST(GraphqlReading, BlockAndRegularDefaultsGiveOneSignature) {
  EXPECT_EQ(types_of("input I { a: String = \"\"\"x\ty\"\"\" }"), types_of("input I { a: String = \"x\ty\" }"));
}

// Two skipped constructs in one schema still give one warning. A keyword inside a comment, or used
// as a field name, gives none.
TEST(GraphqlReading, SkippedConstructsWarnOnceWithTheLabel) {
  EXPECT_EQ(parse_graphql("Left", "type A { x: Int }\nextend type A { y: Int }").warnings,
            std::vector<std::string>{"Left GraphQL contains constructs outside the lightweight compatibility parser; "
                                     "review the raw schema"});
  EXPECT_EQ(parse_graphql("Right", "  union U = A | B\nscalar S \n").warnings.size(), 1u);
  EXPECT_TRUE(parse_graphql("Left", "# union U = A\ntype A { x: Int }").warnings.empty());
  EXPECT_TRUE(parse_graphql("Left", "type A { union: Int }").warnings.empty());
}

// A string after ":", "=" or "[" is a value and is written again with escapes; elsewhere it
// becomes one space. In the row that ends in four quotes, three close the block and the fourth
// leaves the trailing space. An unclosed string ends at the line feed, which is swallowed.
TEST(GraphqlStripping, CommentsGoDescriptionsBecomeSpacesValuesKeepOneForm) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a # note\nb", "a \nb"},
      {"a # note", "a "},
      {"\"desc\" type", "  type"},
      {"x: \"v\"", "x: \"v\""},
      {"x = \"a\\\"b\"", "x = \"a\\\\\\\"b\""},
      {"[\"in list\"]", "[\"in list\"]"},
      {"x: \"\"\"block \"q\" \"\"\"", "x: \"block \\\"q\\\" \""},
      {"x: \"\"\"ends in quote\"\"\"\"", "x: \"ends in quote\" "},
      {"x: \"\"", "x: \"\""},
      {"x: \"open\nnext", "x: \"open\"next"},
      {"x: \"", "x: \"\""},
      {"x: \"é\t\"", "x: \"\\u{e9}\\t\""},
      {"]] [", "]] ["},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(strip_graphql_comments_and_strings(text), stripped) << text;
}

// Commas and white space give no token. A sign and a fraction stay with their number, a hyphen
// does not split a name, and a string is one token that counts as a word.
TEST(GraphqlTokens, WordsSymbolsAndLiterals) {
  const auto tokens = graphql_tokens("f(a: -1.5, b: \"x\\\"y\") @d-x é9");
  std::vector<std::string_view> texts;
  for (const Token& t : tokens) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string_view>{"f", "(", "a", ":", "-1.5", "b", ":", "\"x\\\"y\"", ")", "@", "d-x", "é9"}));
  EXPECT_TRUE(tokens[1].is_symbol("("));
  EXPECT_TRUE(tokens[7].is_word());
}

// Interfaces are sorted and repeats dropped, so "Z & Y & Z" reads "Y & Z". An enum reads as plain
// "type".
TEST(GraphqlKinds, KindTextsAndTheirChanges) {
  const auto tree = parse_graphql("Left", "type A implements Z & Y & Z { x: Int }\ninput B { x: Int }\nenum C { V }").tree;
  const value::Node& types = *tree.root().get("types");
  EXPECT_EQ(graphql_kind_text(*types.get("A")), "type implements Y & Z");
  EXPECT_EQ(graphql_kind_text(*types.get("B")), "input");
  EXPECT_EQ(graphql_kind_text(*types.get("C")), "type");

  // Only User is reported: P lists the same interfaces in another order, and Gone, missing on the
  // right, is no change of kind.
  const auto left = parse_graphql("Left", "type User { id: ID }\ntype P implements A & B { x: Int }\ntype Gone { x: Int }").tree;
  const auto right = parse_graphql("Right", "interface User { id: ID }\ntype P implements B & A { x: Int }").tree;
  const auto changes = graphql_kind_changes(*left.root().get("types"), *right.root().get("types"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].path, "$.types.User");
  EXPECT_EQ(changes[0].description, "Value at $.types.User changed from type to interface");
  EXPECT_EQ(changes[0].left_value, value::Value("type"));
  EXPECT_EQ(changes[0].right_type, "string");
  EXPECT_EQ(changes[0].severity, domain::DifferenceSeverity::Material);
  EXPECT_FALSE(changes[0].compatibility);
}

// The keyword may touch a brace or end the text. The comparison ignores comments and layout, yet
// sees a type without a body.
TEST(GraphqlText, UnparsedConstructsAndTokenDifferences) {
  EXPECT_TRUE(has_unparsed_graphql_constructs("type A {}\n  scalar Date"));
  EXPECT_TRUE(has_unparsed_graphql_constructs("schema{ query: Q }"));
  EXPECT_TRUE(has_unparsed_graphql_constructs("schema"));
  EXPECT_FALSE(has_unparsed_graphql_constructs("type A { union: Int }"));
  EXPECT_FALSE(graphql_text_differs("type A { x: Int } # one", "type A {\n  x: Int\n}"));
  EXPECT_TRUE(graphql_text_differs("union U = A | B", "union U = A | C"));
  EXPECT_TRUE(graphql_text_differs("type A { x: Int }", "type A { x: Int }\ntype B"));
}

}  // namespace
}  // namespace quorvel::comparison::api
