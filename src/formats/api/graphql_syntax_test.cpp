/*
 * Checks the syntax check from outside, through its one public function. One table holds texts
 * that must pass, another holds texts that must fail with an exact reason, line and column, and a
 * last test covers the nesting limit. The expected positions count lines and characters from 1, so
 * changes to how the lexer moves show up here as well as changes to the grammar.
 */
#include "formats/api/graphql_syntax.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::api {
namespace {

TEST(GraphqlSyntax, TheGrammarsDefinitionsPass) {
  const std::string_view schemas[] = {
      "",
      "# only a comment\n",
      "type Query { me: User, users(first: Int = 10 after: String): [User!]! @cost(weight: 2) }",
      "\"\"\"A user\"\"\"\ntype User implements Node & Entity @key(fields: \"id\") { \"the id\" id: ID! }",
      "type Legacy implements Node, Entity { id: ID }",
      "interface Node implements Entity { id: ID! }\ninput NewUser { name: String = \"x\" tags: [String] = [\"a\"] }",
      "enum Role { ADMIN USER @deprecated(reason: \"old\") }\nunion Result = | User | Error\nscalar Date @specifiedBy(url: \"x\")",
      "schema { query: Query mutation: Mutation }\nextend schema @link(url: \"x\")",
      "directive @cost(weight: Int!) repeatable on FIELD_DEFINITION | OBJECT",
      "extend type Query { more: Int }\nextend union Result = Other\nextend enum Role { GUEST }\nextend input NewUser { age: Int }",
      "type Q { f(o: In = {a: 1, b: [1.5e3, -2, null, true, ENUM]}): Int }",
      "query Q($id: ID = 1) @live { user(id: $id) { ...F ... on User { name } a: id } }\nfragment F on User { id }",
      "{ field }",
      "\xEF\xBB\xBFtype A { x: Int }\r\ntype B { \"\"\"the y\"\"\" y: Int }",
  };
  for (const std::string_view schema : schemas) {
    const auto error = graphql_syntax_error(schema);
    // The error is dereferenced only when the expectation fails, which is when there is one: the
    // streamed message is not evaluated otherwise.
    EXPECT_FALSE(error) << schema << ": " << error->reason << " at " << error->line << ":" << error->column;
  }
}

TEST(GraphqlSyntax, WhatTheGrammarDoesNotAllowIsFoundWhereItIs) {
  struct Case {
    std::string_view text;
    std::string_view reason;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {
      {"type Query { me: User }\nthis is not graphql\n", "unexpected \"this\"", 2, 1},
      {"type Query {\n  me: User\n  users: [User!\n", "unexpected end of text", 4, 1},
      {"type Query {\n  me: User\n", "unexpected end of text", 3, 1},
      {"type Query { me User }", "unexpected \"User\"", 1, 17},
      {"type { x: Int }", "unexpected \"{\"", 1, 6},
      {"type A { x: Int } }", "unexpected \"}\"", 1, 19},
      {"enum E { true }", "unexpected \"true\"", 1, 10},
      {"directive @d on NOWHERE", "unexpected \"NOWHERE\"", 1, 17},
      {"extend type A", "unexpected end of text", 1, 14},
      {"type A { x: Int = 1 }", "unexpected \"=\"", 1, 17},
      {"type A { x: \"unclosed\n }", "a string is not closed before its line ends", 1, 22},
      {"type A { x: Int } ;", "unexpected character \";\"", 1, 19},
      {"type A { é: Int }", "unexpected character \"é\"", 1, 10},
      {"type A { x(a: Int = 01): Int }", "a number begins with a zero", 1, 22},
  };
  for (const Case& c : cases) {
    const auto error = graphql_syntax_error(c.text);
    // Stops the whole test at a text that wrongly passes, because the lines below dereference the
    // error.
    ASSERT_TRUE(error) << c.text;
    EXPECT_EQ(error->reason, c.reason) << c.text;
    EXPECT_EQ(error->line, c.line) << c.text;
    EXPECT_EQ(error->column, c.column) << c.text;
  }
}

TEST(GraphqlSyntax, NestingIsBounded) {
  // The brackets balance, so depth is the one thing to refuse. Each "[" enters value() once more,
  // and the 257th call goes over the limit of 256.
  const std::string deep = "type A { x(a: In = " + std::string(300, '[') + std::string(300, ']') + "): Int }";
  const auto error = graphql_syntax_error(deep);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, "it nests more than 256 levels deep");
}

}  // namespace
}  // namespace quorvel::comparison::api
