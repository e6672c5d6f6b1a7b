/*
 * Checks which compatibility rule, if any, a single schema difference breaks. Each table row gives
 * two whole trees and one hand-written difference; decided parses them, gathers the references and
 * exact numbers, builds a RuleContext and returns the id from breaking_rule, or an empty string.
 * The helpers at the top wrap a schema so that it is reached from a request, from a response or
 * from nothing, since the same change can break a rule in one direction and none in the other. The
 * differences are not computed from the trees, so a row's path and values have to be kept in step
 * with its trees by hand wherever the rule reads them.
 */
#include "engines/api/rules.hpp"

#include <gtest/gtest.h>

#include "engines/api/comparison.hpp"
#include "formats/json/syntax.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::api {
namespace {

// A text that does not parse is reported as a test failure, but the run goes on with an empty
// document, so a mistyped row does not stop the rows after it.
value::Document rule_tree(std::string_view text) {
  auto read = json::syntax::read_document(text);
  EXPECT_TRUE(read) << text;
  return read ? std::move(read->document) : value::Document();
}

// Empty text means that the difference has no value on that side, as for the left of an addition.
// A JSON null has to be written out as "null", which is a value.
std::optional<value::Value> rule_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return value::to_value(rule_tree(text).root());
}

// The schema S used by a request body, by a response, or by nothing (which counts as input).
std::string request(std::string_view s) {
  // The body only refers to S, so a difference below $.components.schemas.S does not show its
  // direction in its path; that comes from the "$ref" text collected into the request set. The
  // three closing braces end schemas, components and the root.
  return R"({"paths": {"/p": {"post": {"requestBody": {"content": {"a/b": {"schema": {"$ref": "#/components/schemas/S"}}}}}}},
             "components": {"schemas": {"S": )" + std::string(s) + "}}}";
}
std::string response(std::string_view s) {
  // The same component and the same path as in request, but the reference lies under responses, so
  // only the reference sets tell the two apart.
  return R"({"paths": {"/p": {"get": {"responses": {"200": {"content": {"a/b": {"schema": {"$ref": "#/components/schemas/S"}}}}}}}},
             "components": {"schemas": {"S": )" + std::string(s) + "}}}";
}
// There is no "$ref" to S anywhere in this tree, so neither reference set holds it.
std::string unused(std::string_view s) { return R"({"components": {"schemas": {"S": )" + std::string(s) + "}}}"; }
// An operation at /p.
std::string operation(std::string_view o) { return R"({"paths": {"/p": {"post": )" + std::string(o) + "}}}"; }
// The top-level name "types" is what makes Change::graphql_or_sql true; the argument is the whole
// object of types, keyed by type name.
std::string graphql(std::string_view types) { return R"({"types": )" + std::string(types) + "}"; }
// The top-level name "tables" marks the tree as SQL. The argument holds the members of the one
// table t, so paths begin with $.tables.t.
std::string sql(std::string_view table) { return R"({"tables": {"t": )" + std::string(table) + "}}"; }

// The trees own their text because the helpers build them by joining strings; the views below
// point at string literals, which outlive every row.
struct RuleCase {
  // Printed when the row fails, so it should tell the row apart from its neighbours.
  std::string name;
  std::string left_tree;
  std::string right_tree;
  // Where the difference lies, written as a path from the root "$"; names that are not plain words
  // are quoted in brackets, and [name=id] picks a list item by a member.
  std::string path;
  domain::DifferenceType type;
  std::string_view left_value;   // JSON; empty: absent
  std::string_view right_value;  // JSON; empty: absent
  std::string_view id;           // empty: no rule
};

// Runs one row through the rules as a comparison of its own, with a fresh context, so that nothing
// kept between decisions passes from row to row.
std::string decided(const RuleCase& c) {
  // Both documents, the exact numbers and the reference sets are declared before the context,
  // which keeps references to them and must not outlive them.
  const value::Document left = rule_tree(c.left_tree);
  const value::Document right = rule_tree(c.right_tree);
  // Numbers are kept exactly beside the trees, which the row with 9007199254740993 depends on.
  const auto exact = structured::exact_numbers_at(left.root(), {}, right.root(), {});
  ReferenceSets references;
  // Both sides go into the same sets, so a schema referred to on one side only still has a
  // direction. This has to be done before the rule is asked for, since the context reads these
  // sets by reference.
  collect_reference_sets(left.root(), references);
  collect_reference_sets(right.root(), references);
  RuleContext context(left.root(), right.root(), exact, references);
  domain::StructuredDifference d;
  d.path = c.path;
  d.difference_type = c.type;
  d.left_value = rule_value(c.left_value);
  d.right_value = rule_value(c.right_value);
  const auto rule = breaking_rule(d, context);
  // No rule becomes an empty string, which matches the empty id of a row that expects none.
  return rule ? std::string(*rule) : std::string();
}

using T = domain::DifferenceType;
// The path of the component that request, response and unused define; rows append the keyword or
// member that changed.
const std::string S = "$.components.schemas.S";

// Each rule, and the change the other way (or a neighbour) that breaks nothing.
TEST(BreakingRules, EachRuleAndItsReverse) {
  // The path key begins with a slash, so it takes the quoted bracket form instead of a dot.
  const std::string p = R"($.paths["/p"])";
  // Lists are judged by what they hold, not by position: enum[0] going from "x" to "y" breaks
  // nothing when the new list is ["y", "x"], while losing "y" altogether is API003. A name below
  // properties is an author's choice, so removing a property called description is API002,
  // although removing an operation's summary breaks nothing. Dropping a required name is harmless
  // in a request but API011 in a response.
  const std::vector<RuleCase> cases = {
      {"path removed", operation("{}"), "{}", p, T::Removed, "{}", "", "API001"},
      {"path added", "{}", operation("{}"), p, T::Added, "", "{}", ""},
      {"operation removed", operation("{}"), R"({"paths": {"/p": {}}})", p + ".post", T::Removed, "{}", "", "API001"},
      {"parameter moved", operation(R"({"parameters": [{"name": "id", "in": "query"}]})"),
       operation(R"({"parameters": [{"name": "id", "in": "header"}]})"), p + ".post.parameters[name=id].in", T::Changed,
       R"("query")", R"("header")", "API001"},
      {"summary removed", operation(R"({"summary": "s"})"), operation("{}"), p + ".post.summary", T::Removed, R"("s")", "", ""},
      {"extension removed", operation(R"({"x-a": 1})"), operation("{}"), p + R"(.post["x-a"])", T::Removed, "1", "", ""},
      {"property removed", response(R"({"properties": {"b": {}}})"), response(R"({"properties": {}})"), S + ".properties.b",
       T::Removed, "{}", "", "API002"},
      {"property named description removed", request(R"({"properties": {"description": {}}})"),
       request(R"({"properties": {}})"), S + ".properties.description", T::Removed, "{}", "", "API002"},
      {"property added", response(R"({"properties": {}})"), response(R"({"properties": {"c": {}}})"), S + ".properties.c",
       T::Added, "", "{}", ""},
      {"enum value removed", request(R"({"enum": ["x", "y"]})"), request(R"({"enum": ["x"]})"), S + ".enum[1]", T::Removed,
       R"("y")", "", "API003"},
      {"enum value moved", request(R"({"enum": ["x", "y"]})"), request(R"({"enum": ["y", "x"]})"), S + ".enum[0]", T::Changed,
       R"("x")", R"("y")", ""},
      {"enum value added", request(R"({"enum": ["x"]})"), request(R"({"enum": ["x", "z"]})"), S + ".enum[1]", T::Added, "",
       R"("z")", ""},
      {"required name added", request(R"({"required": ["a"]})"), request(R"({"required": ["a", "b"]})"), S + ".required[1]",
       T::Added, "", R"("b")", "API004"},
      {"required name dropped", request(R"({"required": ["a"]})"), request(R"({"required": []})"), S + ".required[0]",
       T::Removed, R"("a")", "", ""},
      {"input made non-nullable", request(R"({"nullable": true})"), request(R"({"nullable": false})"), S + ".nullable",
       T::Changed, "true", "false", "API005"},
      {"input made nullable", request(R"({"nullable": false})"), request(R"({"nullable": true})"), S + ".nullable", T::Changed,
       "false", "true", ""},
      {"input minimum raised", request(R"({"minimum": 1})"), request(R"({"minimum": 2})"), S + ".minimum", T::Changed, "1", "2",
       "API006"},
      {"input minimum lowered", request(R"({"minimum": 2})"), request(R"({"minimum": 1})"), S + ".minimum", T::Changed, "2", "1",
       ""},
      {"input maximum lowered", request(R"({"maximum": 10})"), request(R"({"maximum": 5})"), S + ".maximum", T::Changed, "10",
       "5", "API007"},
      {"input maximum raised", request(R"({"maximum": 5})"), request(R"({"maximum": 10})"), S + ".maximum", T::Changed, "5",
       "10", ""},
      {"security added", operation(R"({"security": [{}]})"), operation(R"({"security": [{"oauth": []}]})"),
       p + ".post.security[0].oauth", T::Added, "", "[]", "API008"},
      {"security removed", operation(R"({"security": [{"oauth": []}]})"), operation(R"({"security": [{}]})"),
       p + ".post.security[0].oauth", T::Removed, "[]", "", ""},
      {"format changed", response(R"({"format": "int32"})"), response(R"({"format": "int64"})"), S + ".format", T::Changed,
       R"("int32")", R"("int64")", "API009"},
      {"title changed", response(R"({"title": "a"})"), response(R"({"title": "b"})"), S + ".title", T::Changed, R"("a")",
       R"("b")", ""},
      {"graphql field weakened", graphql(R"({"Q": {"f": "Int!"}})"), graphql(R"({"Q": {"f": "Int"}})"), "$.types.Q.f",
       T::Changed, R"("Int!")", R"("Int")", "API010"},
      {"graphql field strengthened", graphql(R"({"Q": {"f": "Int"}})"), graphql(R"({"Q": {"f": "Int!"}})"), "$.types.Q.f",
       T::Changed, R"("Int")", R"("Int!")", ""},
      {"response requirement dropped", response(R"({"required": ["a"]})"), response(R"({"required": []})"),
       S + ".required[0]", T::Removed, R"("a")", "", "API011"},
      {"response requirement added", response(R"({"required": []})"), response(R"({"required": ["a"]})"),
       S + ".required[0]", T::Added, "", R"("a")", ""},
      {"input closed", request(R"({"additionalProperties": true})"), request(R"({"additionalProperties": false})"),
       S + ".additionalProperties", T::Changed, "true", "false", "API012"},
      {"input opened", request(R"({"additionalProperties": false})"), request(R"({"additionalProperties": true})"),
       S + ".additionalProperties", T::Changed, "false", "true", ""},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(decided(c), c.id) << c.name;
}

// GraphQL kinds and signatures, and SQL columns, where a difference's value is a text such as
// "Int!" or "INT NOT NULL" rather than a schema object.
TEST(BreakingRules, KindsSignaturesAndTables) {
  // "__kind" marks U as an input type, which turns the direction around: "Int!" becoming "Int"
  // breaks nothing here, while the same change to a field of Q in the test above is API010.
  const std::string input = graphql(R"({"U": {"f": "Int", "__kind": "input"}})");
  // The first three rows have empty trees, as the values alone decide them: going from "A" to "A &
  // B" only adds an interface, while going from "A & B" to "B" loses A and is API010. A new
  // mandatory field or column is API004 unless it has a default. Raw strings holding a parenthesis
  // followed by a quote, as in "CHECK(A>0)", need the ~ delimiter, or they would end there.
  const std::vector<RuleCase> cases = {
      {"interface added", "{}", "{}", "$.types.U", T::Changed, R"("type implements A")", R"("type implements A & B")", ""},
      {"interface dropped", "{}", "{}", "$.types.U", T::Changed, R"("type implements A & B")", R"("type implements B")",
       "API010"},
      {"became an input", "{}", "{}", "$.types.U", T::Changed, R"("type")", R"("input")", "API010"},
      {"new non-null input field", input, graphql(R"({"U": {"f": "Int", "g": "Int!", "__kind": "input"}})"), "$.types.U.g",
       T::Added, "", R"("Int!")", "API004"},
      {"new input field with a default", input, graphql(R"({"U": {"f": "Int", "g": "Int! = 1", "__kind": "input"}})"),
       "$.types.U.g", T::Added, "", R"("Int! = 1")", ""},
      {"input field made optional", input, input, "$.types.U.f", T::Changed, R"("Int!")", R"("Int")", ""},
      {"field removed", graphql(R"({"U": {"f": "Int"}})"), graphql(R"({"U": {}})"), "$.types.U.f", T::Removed, R"("Int")", "",
       "API002"},
      {"table options changed", sql(R"~({"(table options)": "A"})~"), sql(R"~({"(table options)": "B"})~"),
       R"~($.tables.t["(table options)"])~", T::Changed, R"("A")", R"("B")", ""},
      {"column changed", sql(R"({"a": "INT"})"), sql(R"({"a": "BIGINT"})"), "$.tables.t.a", T::Changed, R"("INT")",
       R"("BIGINT")", "API010"},
      {"check constraint added", sql("{}"), sql(R"~({"CHECK(A>0)": "CHECK(A>0)"})~"), R"~($.tables.t["CHECK(A>0)"])~", T::Added,
       "", R"~("CHECK(A>0)")~", "API012"},
      {"not null column added", sql("{}"), sql(R"({"b": "INT NOT NULL"})"), "$.tables.t.b", T::Added, "",
       R"("INT NOT NULL")", "API004"},
      {"not null column with a default added", sql("{}"), sql(R"({"b": "INT NOT NULL DEFAULT 0"})"), "$.tables.t.b",
       T::Added, "", R"("INT NOT NULL DEFAULT 0")", ""},
      {"primary key column added", sql("{}"), sql(R"({"b": "INT NOT NULL PRIMARY KEY"})"), "$.tables.t.b", T::Added, "",
       R"("INT NOT NULL PRIMARY KEY")", ""},
      {"column removed", sql(R"({"b": "INT"})"), sql("{}"), "$.tables.t.b", T::Removed, R"("INT")", "", "API002"},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(decided(c), c.id) << c.name;
}

// Rows in which a plain comparison of the two values would mislead: types that contain one
// another, null moving in or out, bounds, and alternatives that change places.
TEST(BreakingRules, TypesAlternativesAndDirections) {
  // Every integer is a number, so an input may widen from integer to number, but the reverse is
  // API009. For an integer, minimum 1.5 and minimum 2 both admit 2 and up, so nothing narrows.
  // 9007199254740993 has no double of its own and would round to 9007199254740992, so only exact
  // numbers show that the maximum fell. With alternatives, #/a leaving position 0 is harmless
  // while it stands at position 1 of the new list, and API003 once the list is #/b and #/c.
  const std::vector<RuleCase> cases = {
      {"input integer to number", request(R"({"type": "integer"})"), request(R"({"type": "number"})"), S + ".type",
       T::Changed, R"("integer")", R"("number")", ""},
      {"input number to integer", request(R"({"type": "number"})"), request(R"({"type": "integer"})"), S + ".type",
       T::Changed, R"("number")", R"("integer")", "API009"},
      {"null added to a response type", response(R"({"type": ["string"]})"), response(R"({"type": ["string", "null"]})"),
       S + ".type[1]", T::Added, "", R"("null")", "API011"},
      {"type removed from a response type", response(R"({"type": ["string", "integer"]})"),
       response(R"({"type": ["string"]})"), S + ".type[1]", T::Removed, R"("integer")", "", ""},
      {"null removed from a request type", request(R"({"type": ["string", "null"]})"), request(R"({"type": ["string"]})"),
       S + ".type[1]", T::Removed, R"("null")", "", "API005"},
      {"null added to a request type", request(R"({"type": ["string"]})"), request(R"({"type": ["string", "null"]})"),
       S + ".type[1]", T::Added, "", R"("null")", ""},
      {"response minimum raised", response(R"({"minimum": 1})"), response(R"({"minimum": 2})"), S + ".minimum", T::Changed,
       "1", "2", ""},
      {"integer bound rounded alike", unused(R"({"type": "integer", "minimum": 1.5})"),
       unused(R"({"type": "integer", "minimum": 2})"), S + ".minimum", T::Changed, "1.5", "2", ""},
      {"made exclusive", request(R"({"minimum": 1})"), request(R"({"minimum": 1, "exclusiveMinimum": true})"),
       S + ".exclusiveMinimum", T::Added, "", "true", "API006"},
      {"maximum beyond a double lowered", request(R"({"maximum": 9007199254740993})"),
       request(R"({"maximum": 9007199254740992})"), S + ".maximum", T::Changed, "9007199254740993", "9007199254740992",
       "API007"},
      {"maximum respelled", request(R"({"maximum": 1.0})"), request(R"({"maximum": 1.00})"), S + ".maximum", T::Changed,
       "1.0", "1.00", ""},
      {"alternative removed", request(R"({"anyOf": [{"type": "boolean"}, {"$ref": "#/x"}]})"),
       request(R"({"anyOf": [{"type": "boolean"}, {"type": "string"}]})"), S + ".anyOf[1]", T::Changed, R"({"$ref": "#/x"})",
       R"({"type": "string"})", "API003"},
      {"alternatives swapped", request(R"({"anyOf": [{"$ref": "#/a"}, {"$ref": "#/b"}]})"),
       request(R"({"anyOf": [{"$ref": "#/b"}, {"$ref": "#/a"}]})"), S + ".anyOf[0]", T::Changed, R"({"$ref": "#/a"})",
       R"({"$ref": "#/b"})", ""},
      {"alternative taken from elsewhere", request(R"({"anyOf": [{"$ref": "#/a"}, {"$ref": "#/b"}]})"),
       request(R"({"anyOf": [{"$ref": "#/b"}, {"$ref": "#/c"}]})"), S + ".anyOf[0]", T::Changed, R"({"$ref": "#/a"})",
       R"({"$ref": "#/b"})", "API003"},
      {"nullable alternative added to a response", response(R"({"type": "string"})"),
       response(R"({"anyOf": [{"type": "string"}, {"type": "null"}]})"), S + ".anyOf", T::Added, "",
       R"([{"type": "string"}, {"type": "null"}])", "API011"},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(decided(c), c.id) << c.name;
}

// Constraints that appear where there was none, which matter only when they shut out a value that
// was accepted before.
TEST(BreakingRules, InputConstraints) {
  // The bound's value counts, not just its presence: every array has at least 0 items, so minItems
  // 0 breaks nothing, while minimum 0 shuts out negative numbers and maxItems 0 all but the empty
  // array. An enum of "a" beside the const "a" adds no limit. The added parameters are bare "$ref"
  // objects, so whether they are required has to be read from Q in the components: true gives
  // API004, false gives no rule.
  const std::vector<RuleCase> cases = {
      {"min items 0 added", request("{}"), request(R"({"minItems": 0})"), S + ".minItems", T::Added, "", "0", ""},
      {"minimum 0 added", request("{}"), request(R"({"minimum": 0})"), S + ".minimum", T::Added, "", "0", "API006"},
      {"max items 0 added", request("{}"), request(R"({"maxItems": 0})"), S + ".maxItems", T::Added, "", "0", "API007"},
      {"enum respelling the const", request(R"({"const": "a"})"), request(R"({"const": "a", "enum": ["a"]})"), S + ".enum",
       T::Added, "", R"(["a"])", ""},
      {"enum added", request("{}"), request(R"({"enum": ["a"]})"), S + ".enum", T::Added, "", R"(["a"])", "API012"},
      {"unique items false", request("{}"), request(R"({"uniqueItems": false})"), S + ".uniqueItems", T::Added, "", "false",
       ""},
      {"unique items true", request("{}"), request(R"({"uniqueItems": true})"), S + ".uniqueItems", T::Added, "", "true",
       "API012"},
      {"pattern changed", request(R"({"pattern": "a"})"), request(R"({"pattern": "b"})"), S + ".pattern", T::Changed, R"("a")",
       R"("b")", "API012"},
      {"all of item added", request(R"({"allOf": [{}]})"), request(R"({"allOf": [{}, {"required": ["x"]}]})"),
       S + ".allOf[1]", T::Added, "", R"({"required": ["x"]})", "API012"},
      {"required parameter added", R"({"components": {"parameters": {"Q": {"name": "q", "required": true}}}})",
       R"({"paths": {"/p": {"get": {"parameters": [{"$ref": "#/components/parameters/Q"}]}}},
           "components": {"parameters": {"Q": {"name": "q", "required": true}}}})",
       R"($.paths["/p"].get.parameters[0])", T::Added, "", R"({"$ref": "#/components/parameters/Q"})", "API004"},
      {"optional parameter added", R"({"components": {"parameters": {"Q": {"name": "q", "required": false}}}})",
       R"({"paths": {"/p": {"get": {"parameters": [{"$ref": "#/components/parameters/Q"}]}}},
           "components": {"parameters": {"Q": {"name": "q", "required": false}}}})",
       R"($.paths["/p"].get.parameters[0])", T::Added, "", R"({"$ref": "#/components/parameters/Q"})", ""},
      {"required list added", request("{}"), request(R"({"required": ["a"]})"), S + ".required", T::Added, "", R"(["a"])",
       "API004"},
      {"empty required list added", request("{}"), request(R"({"required": []})"), S + ".required", T::Added, "", "[]", ""},
      {"property became an object", request(R"({"properties": {"p": 1}})"), request(R"({"properties": {"p": {}}})"),
       S + ".properties.p", T::TypeChanged, "1", "{}", "API009"},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(decided(c), c.id) << c.name;
}

TEST(BreakingRules, TitlesOfTheRules) {
  EXPECT_EQ(rule_title("API006"), "A minimum constraint became stricter");
  // An id that is not in the table comes back unchanged, so callers get a text to show for any id.
  EXPECT_EQ(rule_title("API099"), "API099");
}

}  // namespace
}  // namespace quorvel::comparison::api
