/*
 * Checks the schema comparison from text input to classified differences, notes and findings. Most
 * tests change one piece of a shared OpenAPI text with pets_with, run compare_schemas on the pair
 * and compare path, rule and compatibility with what is expected. Others use short GraphQL, SQL,
 * AsyncAPI or plain JSON texts, or call the helpers for parameter lists, references and findings
 * directly. The expected messages are written out in full where the wording matters, so a change
 * to a text in the implementation has to be made here too.
 */
#include "engines/api/comparison.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/json/syntax.hpp"

namespace quorvel::comparison::api {
namespace {

// Pet is reached from a response and NewPet from a request body, so the same kind of edit can be
// tried in both directions. The bounds are spelled differently on purpose of the search: the
// parameter's "minimum: 1" stands on its own line, Pet's is inside braces, and NewPet's is 1.5,
// which lets each be replaced alone.
constexpr std::string_view pets = R"(openapi: 3.0.0
info:
  title: Pets
  version: "1"
paths:
  /pets:
    get:
      summary: List pets
      parameters:
        - name: limit
          in: query
          schema:
            type: integer
            minimum: 1
        - name: kind
          in: query
          schema:
            type: string
            enum: [cat, dog]
      responses:
        "200":
          description: ok
          content:
            application/json:
              schema:
                $ref: "#/components/schemas/Pet"
    post:
      requestBody:
        content:
          application/json:
            schema:
              $ref: "#/components/schemas/NewPet"
      responses:
        "201":
          description: created
components:
  schemas:
    Pet:
      type: object
      required: [id]
      properties:
        id: {type: integer, minimum: 1}
        name: {type: string}
    NewPet:
      type: object
      required: [name]
      additionalProperties: true
      properties:
        name: {type: string}
        age: {type: integer, minimum: 1.5, uniqueItems: false}
)";

// The pet schema with one text replaced.
std::string pets_with(std::string_view from, std::string_view to) {
  // Only the first occurrence is replaced, so `from` needs enough surrounding text to be unique or
  // to come first.
  std::string text(pets);
  const std::size_t at = text.find(from);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns a string. If the text is missing, the test fails and the schema comes
  // back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The three parts of a difference that the table checks, flattened to text so that a case fits on
// one line.
struct Found {
  std::string path;
  std::string rule;  // empty: none
  std::string compatibility;
  friend bool operator==(const Found&, const Found&) = default;
};
// GoogleTest finds this by argument lookup and uses it to print a Found when a comparison fails,
// in place of raw bytes.
void PrintTo(const Found& f, std::ostream* out) { *out << f.path << " " << f.rule << " " << f.compatibility; }

struct PairCase {
  std::string name;
  std::string left;
  std::string right;
  // Compared as a whole and in order, so an extra difference fails the case too. An empty list
  // means the schemas must count as equal.
  std::vector<Found> found;
};

std::vector<Found> found_in(const SchemaComparison& comparison) {
  std::vector<Found> out;
  for (const auto& d : comparison.result.differences)
    out.push_back({d.path, d.rule_id.value_or(""), std::string(domain::spelling(*d.compatibility))});
  return out;
}

TEST(SchemaComparison, PairsOfSchemasGiveClassifiedDifferences) {
  // Inserted right after "paths:", so the left side has one whole path that the right side lacks.
  const std::string owners = "  /owners:\n    get:\n      responses: {}\n";
  // This and `kind` repeat the two parameters exactly as they follow each other in the pet schema.
  // That lets limit + kind be found there as one text and swapped for kind + limit.
  const std::string limit = "        - name: limit\n          in: query\n          schema:\n            type: integer\n"
                            "            minimum: 1\n";
  const std::string kind = "        - name: kind\n          in: query\n          schema:\n            type: string\n"
                           "            enum: [cat, dog]\n";
  const std::string graphql = "type Query { me: User }\ntype User { id: ID! name: String }";
  // Pairs of cases show the rules' direction. Raising a minimum from 1 to 2 breaks a request,
  // since 1 is no longer accepted, but not a response. On an integer, 1.5 and 2 admit the same
  // values, 2 and up, so that edit breaks nothing. Removing an enum value breaks and adding one
  // does not. A new NOT NULL column breaks existing inserts unless it has a default.
  const std::vector<PairCase> cases = {
      {"identical", std::string(pets), std::string(pets), {}},
      {"removed path item", pets_with("paths:\n", "paths:\n" + owners), std::string(pets),
       {{R"($.paths["/owners"])", "API001", "breaking"}}},
      {"removed summary", std::string(pets), pets_with("      summary: List pets\n", ""),
       {{R"($.paths["/pets"].get.summary)", "", "nonBreaking"}}},
      {"reordered parameters", std::string(pets), pets_with(limit + kind, kind + limit), {}},
      {"request bound raised", std::string(pets), pets_with("            minimum: 1\n", "            minimum: 2\n"),
       {{R"($.paths["/pets"].get.parameters[name=limit].schema.minimum)", "API006", "breaking"}}},
      {"response bound raised", std::string(pets), pets_with("id: {type: integer, minimum: 1}", "id: {type: integer, minimum: 2}"),
       {{"$.components.schemas.Pet.properties.id.minimum", "", "nonBreaking"}}},
      {"integer bound respelled", std::string(pets), pets_with("minimum: 1.5", "minimum: 2"),
       {{"$.components.schemas.NewPet.properties.age.minimum", "", "nonBreaking"}}},
      {"enum value removed", std::string(pets), pets_with("enum: [cat, dog]", "enum: [cat]"),
       {{R"($.paths["/pets"].get.parameters[name=kind].schema.enum[1])", "API003", "breaking"}}},
      {"enum value added", std::string(pets), pets_with("enum: [cat, dog]", "enum: [cat, dog, eel]"),
       {{R"($.paths["/pets"].get.parameters[name=kind].schema.enum[2])", "", "nonBreaking"}}},
      {"required added", std::string(pets), pets_with("required: [name]", "required: [name, age]"),
       {{"$.components.schemas.NewPet.required[1]", "API004", "breaking"}}},
      {"additional properties closed", std::string(pets),
       pets_with("additionalProperties: true", "additionalProperties: false"),
       {{"$.components.schemas.NewPet.additionalProperties", "API012", "breaking"}}},
      {"unique items", std::string(pets), pets_with("uniqueItems: false", "uniqueItems: true"),
       {{"$.components.schemas.NewPet.properties.age.uniqueItems", "API012", "breaking"}}},
      {"asyncapi channel removed", R"({"asyncapi": "2.6.0", "channels": {"a": {}, "b": {}}})",
       R"({"asyncapi": "2.6.0", "channels": {"a": {}}})", {{"$.channels.b", "API001", "breaking"}}},
      {"plain json against openapi", R"({"openapi": "3.0.0"})", R"({"openapi": "3.0.0", "x": 1})",
       {{"$.x", "", "nonBreaking"}}},
      {"graphql field removed", graphql, "type Query { me: User }\ntype User { id: ID! }",
       {{"$.types.User.name", "API002", "breaking"}}},
      {"graphql field made non-null", graphql, "type Query { me: User }\ntype User { id: ID! name: String! }",
       {{"$.types.User.name", "", "nonBreaking"}}},
      {"graphql kind changed", graphql, "type Query { me: User }\ninterface User { id: ID! name: String }",
       {{"$.types.User", "API010", "breaking"}}},
      {"sql not null column", "CREATE TABLE t (a int);", "CREATE TABLE t (a int, b int NOT NULL);",
       {{"$.tables.t.b", "API004", "breaking"}}},
      {"sql column with a default", "CREATE TABLE t (a int);", "CREATE TABLE t (a int, b int NOT NULL DEFAULT 0);",
       {{"$.tables.t.b", "", "nonBreaking"}}},
      {"sql index on one side", "CREATE TABLE t (a int);", "CREATE TABLE t (a int);\nCREATE INDEX i ON t (a);",
       {{"$", "", "review"}}},
      {"sql indexes reordered", "CREATE TABLE t (a int);\nCREATE INDEX i ON t (a);\nCREATE INDEX j ON t (a);",
       "CREATE INDEX j ON t (a);\nCREATE TABLE t (a int);\nCREATE INDEX i ON t (a);", {}},
  };
  for (const PairCase& c : cases) {
    const auto compared = compare_schemas(c.left, c.right);
    // Stops the test at a pair that cannot be read, because the next line dereferences the result.
    // A mere mismatch there lets the remaining cases run.
    ASSERT_TRUE(compared) << c.name << ": " << compared.error().describe();
    EXPECT_EQ(found_in(*compared), c.found) << c.name;
  }
}

TEST(SchemaComparison, VerdictsNotesAndCounts) {
  const auto same = compare_schemas(pets, pets);
  ASSERT_TRUE(same);
  // The whole list is compared, which also proves that reading this schema adds no message of its
  // own.
  EXPECT_EQ(same->result.notes, std::vector<std::string>{"The schemas are equivalent; no API changes were found"});
  EXPECT_TRUE(same->result.warnings.empty());
  EXPECT_FALSE(same->graphql_or_sql);

  const auto removed = compare_schemas(pets, pets_with("      summary: List pets\n", ""));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->result.notes[0],
            "No breaking changes were found by the current heuristic rules; manual contract review is still required");

  // Removing "cat" and not "dog" also moves the remaining value from index 1 to 0. It must still
  // count as one breaking change.
  const auto broken = compare_schemas(pets, pets_with("enum: [cat, dog]", "enum: [dog]"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->result.notes[0], "1 potentially breaking API change(s) detected by heuristic rules");
  ASSERT_FALSE(broken->result.differences.empty());
  // Only the beginning is checked: the template's fixed part and the rule's title. The description
  // of the change itself follows.
  EXPECT_TRUE(broken->result.differences[0].description.starts_with(
      "Breaking API change [API003]: An accepted schema alternative was removed. "))
      << broken->result.differences[0].description;
  EXPECT_EQ(broken->result.differences[0].severity, domain::DifferenceSeverity::Material);

  // The left side has no key known from API schemas, so it gets the warning, while the right side
  // passes. The many other differences break no rule, which leaves exactly 1 item to review in the
  // verdict.
  const auto plain = compare_schemas(R"({"a": 1})", pets);
  ASSERT_TRUE(plain);
  const auto& differences = plain->result.differences;
  ASSERT_FALSE(differences.empty());
  EXPECT_EQ(differences[0].description,
            "The left source is not an API schema (OpenAPI, AsyncAPI, JSON Schema, GraphQL, or SQL), so its changes cannot be "
            "classified");
  EXPECT_EQ(differences[0].compatibility, domain::Compatibility::Review);
  EXPECT_EQ(differences[0].id, 0u);
  // Ids follow the final order, so the warning put at the front has 0 and the last entry has size
  // - 1.
  EXPECT_EQ(differences.back().id, differences.size() - 1);
  EXPECT_EQ(plain->result.notes[0],
            "No breaking changes were found by the current heuristic rules, but 1 item(s) need manual review");
  EXPECT_EQ(plain->result.summary.warnings, 1u);
  EXPECT_EQ(plain->result.summary.unverified_warnings, 1u);
  // The summary must account for each entry in the list, the warning included.
  EXPECT_EQ(domain::counted_total(plain->result.summary), differences.size());

  const auto neither = compare_schemas(R"({"a": 1})", R"({"a": 2})");
  ASSERT_TRUE(neither);
  // Two warnings come before the change of "a" itself. The right one is first because each is
  // inserted at the front and the left one goes in earlier.
  ASSERT_GE(neither->result.differences.size(), 2u);
  EXPECT_TRUE(neither->result.differences[0].description.starts_with("The right source"));
  EXPECT_TRUE(neither->result.differences[1].description.starts_with("The left source"));

  // Two languages that differ give a second note after the verdict. Neither side produces a
  // reading message, so the list has exactly two entries.
  const auto languages = compare_schemas(R"({"openapi": "3.0.0"})", "type Q { a: Int }");
  ASSERT_TRUE(languages);
  ASSERT_EQ(languages->result.notes.size(), 2u);
  EXPECT_EQ(languages->result.notes[1],
            "Schema language changed from OpenAPI/JSON Schema to GraphQL; compatibility classification is structural only");
  EXPECT_TRUE(languages->graphql_or_sql);
}

TEST(SchemaComparison, GraphqlTextTheReaderPassesOverIsReviewed) {
  // Type A is the same on both sides, and the union is not compared by the parser. The only trace
  // of the change is therefore the warning that the raw texts differ.
  const auto unions = compare_schemas("type A { x: Int }\nunion U = A", "type A { x: Int }\nunion U = A | B");
  ASSERT_TRUE(unions);
  ASSERT_EQ(unions->result.differences.size(), 1u);
  EXPECT_EQ(unions->result.differences[0].description,
            "The GraphQL schemas differ in text the lightweight compatibility parser does not compare, such as unions, "
            "scalars, directives, extensions, or declaration order; review the raw schema");
  // The order is fixed: the verdict, then the left side's messages, then the right side's.
  EXPECT_EQ(unions->result.notes,
            (std::vector<std::string>{
                "No breaking changes were found by the current heuristic rules, but 1 item(s) need manual review",
                "Left GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema",
                "Right GraphQL contains constructs outside the lightweight compatibility parser; review the raw schema"}));
  // The same union change together with a changed field. As the field already gives a difference,
  // the text warning is not added and the count stays at 1.
  const auto both = compare_schemas("type A { x: Int }\nunion U = A", "type A { x: String }\nunion U = A | B");
  ASSERT_TRUE(both);
  ASSERT_EQ(both->result.differences.size(), 1u);
  EXPECT_EQ(both->result.differences[0].path, "$.types.A.x");
}

TEST(SchemaComparison, ReadingFailuresNameTheirSideTheLeftFirst) {
  // One level beyond the 500 that the reader supports, the smallest nesting that must be refused.
  const std::string deep = std::string(501, '[') + std::string(501, ']');
  // The first case fails on the left and the second on the right with a readable left. In the
  // third both sides are malformed, and the message must be the left one's.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"{\"a\": 1 // note: x\n}", std::string(pets), "The JSON input is malformed: Left API schema is not valid JSON"},
      {std::string(pets), deep, "The right JSON is nested more than 500 levels deep, which is not supported"},
      {"CREATE TABLE t (a int;", "openapi: [", "The SQL schema is malformed: Left SQL: the table t is not closed before its statement ends"},
  };
  for (const auto& [left, right, message] : cases) {
    const auto compared = compare_schemas(left, right);
    ASSERT_FALSE(compared) << message;
    EXPECT_EQ(compared.error().describe(), message);
  }
  const auto yaml = compare_schemas(pets, "openapi: 3.0.0\npaths: [\n");
  ASSERT_FALSE(yaml);
  // Only the start of the message is compared; the full text is printed if the check fails.
  EXPECT_TRUE(yaml.error().describe().starts_with("The YAML input is malformed: Right API schema: ")) << yaml.error().describe();
  EXPECT_EQ(yaml.error().side(), "right");
}

TEST(SchemaComparison, AnEnumChangedThroughoutIsCappedAndEachRemovalFoundOnce) {
  // 50,001 values, each replaced: every removed value is looked for among the right side's once.
  std::string left = R"({"openapi": "3.0.0", "components": {"schemas": {"S": {"enum": [)";
  std::string right = left;
  // Runs from 0 to 50,000 inclusive, which is one value more than the comparison lists. No value
  // is shared: a0 stands against b0, a1 against b1, and so on.
  for (int i = 0; i <= 50'000; ++i) {
    left += (i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
    right += (i ? ",\"b" : "\"b") + std::to_string(i) + "\"";
  }
  left += "]}}}}";
  right += "]}}}}";
  const auto compared = compare_schemas(left, right);
  ASSERT_TRUE(compared);
  const auto& differences = compared->result.differences;
  // 50,000 listed changes and one closing warning that the rest were not compared. The indexes
  // checked below are the first change, the last one at 49,999, and the warning after it.
  ASSERT_EQ(differences.size(), 50'001u);
  EXPECT_EQ(differences[0].rule_id, "API003");
  EXPECT_EQ(differences[49'999].rule_id, "API003");
  EXPECT_EQ(differences.back().compatibility, domain::Compatibility::Review);
  EXPECT_EQ(differences.back().description,
            "The documents differ in more than 50,000 places; the first 50,000 are listed, and the rest were not compared");
  // The verdict counts the changes that were listed, not the 50,001 that exist, and does not
  // mention the one item to review.
  EXPECT_EQ(compared->result.notes[0], "50000 potentially breaking API change(s) detected by heuristic rules");
}

TEST(SchemaComparison, RunsOnTheStructuredWorkerAndReportsOneThatCannotStart) {
  const auto compared = compare(pets, pets_with("enum: [cat, dog]", "enum: [dog]"));
  ASSERT_TRUE(compared);
  EXPECT_EQ(domain::counted_total(compared->result.summary), 1u);
  // A setting with which no thread can be started. The pair is identical and would compare well,
  // so the error can only come from the start of the worker.
  const auto refused = compare_on({"refused", 1}, pets, pets);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().describe(), "a comparison thread could not be started: invalid argument");
}

TEST(SchemaComparison, FindingsFollowTheDifferences) {
  // One entry of each sort: breaking with a rule, not classified at all, and to review without a
  // rule. The middle one must be dropped and the others keep their order.
  std::vector<domain::StructuredDifference> differences(3);
  differences[0].path = "$.a";
  differences[0].description = "Breaking API change [API002]: x";
  differences[0].rule_id = "API002";
  differences[0].compatibility = domain::Compatibility::Breaking;
  differences[1].path = "$.b";
  differences[2].path = "$";
  differences[2].compatibility = domain::Compatibility::Review;
  const auto listed = findings(differences);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (domain::ApiFinding{"$.a", "API002", domain::Compatibility::Breaking, "Breaking API change [API002]: x"}));
  EXPECT_EQ(listed[1].path, "$");
  EXPECT_FALSE(listed[1].rule_id);
  EXPECT_EQ(listed[1].compatibility, domain::Compatibility::Review);
}

TEST(SchemaComparison, ParameterListsArePairedByNameWhenTheyCanBe) {
  // Compares a text with itself merely to have it read into a document. The returned table owns
  // its path strings, so it stays valid after the comparison is gone.
  auto table = [](std::string_view yaml) {
    const auto compared = compare_schemas(yaml, yaml);
    EXPECT_TRUE(compared);
    return parameter_lists(compared->result.left_document.root());
  };
  // Three lists with three outcomes: distinct names a and b can be paired, the repeated a cannot,
  // and neither can an item that has no name. All are recorded, since the table also keeps the
  // lists that cannot be paired.
  const auto lists = table("openapi: 3.0.0\nparameters: [{name: a}, {name: b}]\npaths:\n  /p:\n    parameters: [{name: a}, {name: a}]\n"
                           "    get: {parameters: [{in: query}]}\n");
  EXPECT_EQ(lists, (ParameterLists{{"$.parameters", true}, {R"($.paths["/p"].parameters)", false},
                                   {R"($.paths["/p"].get.parameters)", false}}));
  // Of the three paths, only $.a is keyable on both sides. $.b fails on the right and $.c on the
  // left, so neither gets an entry.
  EXPECT_EQ(parameter_options({{"$.a", true}, {"$.b", true}, {"$.c", false}}, {{"$.a", true}, {"$.b", false}, {"$.c", true}}),
            (std::map<std::string, std::string>{{"$.a", "name"}}));
}

TEST(SchemaComparison, ReferenceSetsFollowLocalReferencesOnce) {
  // Outer and Inner refer to each other, so the walk would not end if a reference were followed
  // twice. Both is used by a request body and by a response.
  const auto read = json::syntax::read_document(R"({
    "paths": {"/p": {"post": {"requestBody": {"$ref": "#/components/schemas/Both"},
                              "responses": {"200": {"$ref": "#/components/schemas/Both"}}},
                     "get": {"responses": {"200": {"$ref": "#/components/schemas/Outer"}}}}},
    "components": {"schemas": {"Both": {}, "Outer": {"properties": {"i": {"$ref": "#/components/schemas/Inner"}}},
                               "Inner": {"$ref": "#/components/schemas/Outer"}}}})");
  ASSERT_TRUE(read);
  ReferenceSets sets;
  collect_reference_sets(read->document.root(), sets);
  // Inner appears in no response directly and is found only by following Outer into its
  // definition. The texts are kept whole, with their leading '#'.
  EXPECT_EQ(sets.responses, (std::unordered_set<std::string>{"#/components/schemas/Both", "#/components/schemas/Outer",
                                                              "#/components/schemas/Inner"}));
  // Outer and Inner are missing here because only responses lead to them: what one walk finds must
  // not leak into the other set.
  EXPECT_EQ(sets.requests, (std::unordered_set<std::string>{"#/components/schemas/Both"}));
}

}  // namespace
}  // namespace quorvel::comparison::api
