/*
 * Checks how a schema text is sorted into a form and then read. The first two tests call
 * schema_format and graphql_line_passes directly; the others go through parse_schema, which gives
 * a tree or a failure that names its side, and without_graphql_kinds, which prepares a tree for
 * comparison. Some texts fit several forms, so their expected results pin down the order in which
 * recognise tries them.
 */
#include "engines/api/recognition.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engines/api/reading.hpp"
#include "formats/json/syntax.hpp"

namespace quorvel::comparison::api {
namespace {

TEST(SchemaFormat, EachTextHasOneForm) {
  // One level past the 500 that are supported, with balanced brackets, so that depth is the only
  // fault; the form is still Json.
  const std::string deep = std::string(501, '[') + std::string(501, ']');
  // CREATE TABLE inside a YAML block leaves the text Yaml when the document has the key openapi,
  // but makes it Sql when its keys are only name and sql, because API keys are looked for first.
  // GraphQL lines are looked for after comments and strings are stripped, so "# type A {" does not
  // count.
  const std::vector<std::pair<std::string, SchemaFormat>> cases = {
      {"{\"openapi\": \"3.0.0\"}", SchemaFormat::Json},
      {"[1, 2]", SchemaFormat::Json},
      {" 42 ", SchemaFormat::Json},
      {"\xEF\xBB\xBF{\"a\": 1}", SchemaFormat::Json},
      {deep, SchemaFormat::Json},
      {"{\"a\": 1,}", SchemaFormat::Yaml},
      {"openapi: 3.0.0\npaths: {}\n", SchemaFormat::Yaml},
      {"openapi: 3.0.0\ndescription: |\n  CREATE TABLE t (a int)\n", SchemaFormat::Yaml},
      {"name: x\nsql: |\n  CREATE TABLE t (a int)\n", SchemaFormat::Sql},
      {"-- schema\nCREATE TABLE t (a int);", SchemaFormat::Sql},
      {"type Query {\n  me: User\n}", SchemaFormat::GraphQl},
      {"\"\"\"type Hidden {\"\"\"\nscalar Date", SchemaFormat::GraphQl},
      {"# type A {\nplain words", SchemaFormat::Yaml},
      {"", SchemaFormat::Yaml},
      {"just text", SchemaFormat::Yaml},
  };
  for (const auto& [text, format] : cases) EXPECT_EQ(schema_format(text), format) << text;
}

TEST(SchemaFormat, GraphqlLineTest) {
  // The keyword runs up to white space or a brace, so "type: object" yields the word "type:" and
  // fails. In "scalar DateTime @specifiedBy(url: x)" the space splits off "x)", which begins with
  // neither "(" nor "@".
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"type Query {", true},
      {"type: object", false},
      {"enum", true},
      {"union SearchResult = Book | Author", true},
      {"union SearchResult", false},
      {"scalar JSON @external", true},
      {"scalar DateTime @specifiedBy(url: x)", false},
      {"scalar DateTime", true},
      {"scalar values are useful", false},
      {"schema {", true},
      {"directive @auth on FIELD_DEFINITION", true},
      {"extend type User {", true},
      {"extended type User", false},
      {"extend ", false},
      {"input 9Lives", false},
      {"interface Ünïcode", true},
  };
  for (const auto& [line, passes] : cases) EXPECT_EQ(graphql_line_passes(line), passes) << line;
}

TEST(SchemaReading, FormsLanguagesAndFailures) {
  auto json = parse_schema("{\"openapi\": \"3.0.0\", \"n\": 1}", "Left");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->language, "OpenAPI/JSON Schema");
  EXPECT_EQ(value::to_compact_json(json->tree.root()), R"({"openapi":"3.0.0","n":1})");

  auto stream = parse_schema("a: 1\n---\nb: 2\n", "Left");
  ASSERT_TRUE(stream);
  EXPECT_EQ(value::to_compact_json(stream->tree.root()), R"([{"a":1},{"b":2}])");

  auto graphql = parse_schema("  type A { x: Int }\nunion U = A\n", "Right");
  ASSERT_TRUE(graphql);
  EXPECT_EQ(graphql->language, "GraphQL");
  EXPECT_EQ(graphql->warnings.size(), 1u);
  EXPECT_EQ(graphql->text, "type A { x: Int }\nunion U = A");

  auto sql = parse_schema("CREATE TABLE t (a int)", "Left");
  ASSERT_TRUE(sql);
  EXPECT_EQ(sql->language, "SQL");

  // The comment rules out strict JSON. A text that opens with a brace falls back to Json only when
  // it does not read as YAML either, hence the JSON message.
  const auto jsonc = parse_schema("{\"a\": 1 // note: x\n}", "Left");
  ASSERT_FALSE(jsonc);
  EXPECT_EQ(jsonc.error().describe(), "The JSON input is malformed: Left API schema is not valid JSON");
  EXPECT_EQ(jsonc.error().side(), "left");

  const auto deep = parse_schema(std::string(501, '[') + std::string(501, ']'), "Right");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().describe(), "The right JSON is nested more than 500 levels deep, which is not supported");

  const auto yaml = parse_schema("openapi: 3.0.0\npaths: [\n", "Right");
  ASSERT_FALSE(yaml);
  EXPECT_EQ(yaml.error().kind(), errors::AppError::Kind::InvalidYaml);
  EXPECT_TRUE(yaml.error().text().starts_with("Right API schema: ")) << yaml.error().text();
  EXPECT_EQ(yaml.error().text().find("YAML: "), std::string::npos) << yaml.error().text();

  const auto unclosed = parse_schema("CREATE TABLE orders (id int;", "Left");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().describe(),
            "The SQL schema is malformed: Left SQL: the table orders is not closed before its statement ends");
}

TEST(SchemaReading, GraphqlKindsComeOffOnlyGraphqlTrees) {
  auto openapi = json::syntax::read_document(R"({"types": {"A": {"__kind": "input", "x": 1}}})");
  ASSERT_TRUE(openapi);
  EXPECT_EQ(value::to_compact_json(without_graphql_kinds(std::move(openapi->document), openapi_language).root()),
            R"({"types":{"A":{"__kind":"input","x":1}}})");
  // A removed member's place goes to the last one: in B, taking out "__kind" and "__implements"
  // leaves b before a, while A keeps its order. C is no object and stays as it is.
  auto graphql = json::syntax::read_document(
      R"({"types": {"A": {"a": "Int", "b": "Int", "__kind": "input", "__implements": ["N"]},
                    "B": {"__kind": "x", "a": "Int", "b": "Int", "__implements": ["N"]}, "C": "odd"}})");
  ASSERT_TRUE(graphql);
  // Taken before the document is moved from; it stays valid because the compared tree holds the
  // memory of the tree as read.
  const value::Node& read = graphql->document.root();
  const value::Document compared = without_graphql_kinds(std::move(graphql->document), graphql_language);
  EXPECT_EQ(value::to_compact_json(compared.root()), R"({"types":{"A":{"a":"Int","b":"Int"},"B":{"b":"Int","a":"Int"},"C":"odd"}})");
  // The tree as read lives on inside the compared one.
  EXPECT_EQ(value::to_compact_json(*read.get("types")->get("C")), R"("odd")");
  EXPECT_EQ(read.get("types")->get("A")->size(), 4u);
}

}  // namespace
}  // namespace quorvel::comparison::api
