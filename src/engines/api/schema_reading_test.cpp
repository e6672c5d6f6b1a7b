/*
 * Checks that value paths, schemas and GraphQL signatures are read the way the comparison rules
 * need. Paths are written as text, cut into steps by path_segments, and then either classified by
 * name_steps or followed through a parsed tree by value_at. JSON input goes through tree_of, and
 * the nodes looked up afterwards belong to the document it returned, so each test keeps that
 * document in a local while it uses them. Small text helpers turn steps and type sets into
 * strings, so that expectations read as plain tables.
 */
#include <gtest/gtest.h>

#include "engines/api/schema_types.hpp"
#include "engines/api/segments.hpp"
#include "engines/api/signatures.hpp"
#include "formats/json/syntax.hpp"

namespace quorvel::comparison::api {
namespace {

// A parse failure is recorded together with the JSON but doesn't stop the test: an empty document
// comes back and the later checks run against it.
value::Document tree_of(std::string_view json) {
  auto read = json::syntax::read_document(json);
  EXPECT_TRUE(read) << json;
  return read ? std::move(read->document) : value::Document();
}

// Each kind gets its own shape, so a name 7 (".7"), an index 7 ("#7") and a selector with an empty
// key ("=7") can't be mistaken for one another.
std::vector<std::string> step_texts(const Segments& segments) {
  std::vector<std::string> out;
  for (const Segment& s : segments) {
    switch (s.kind) {
      case Segment::Kind::Name: out.push_back("." + s.text); break;
      case Segment::Kind::Index: out.push_back("#" + std::to_string(s.index)); break;
      case Segment::Kind::Selector: out.push_back(s.text + "=" + s.value); break;
    }
  }
  return out;
}

TEST(PathSegments, NamesIndexesAndSelectors) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(path_segments("$").empty());
  EXPECT_EQ(step_texts(path_segments(R"($.paths["/pets/{id}"].get)")), (V{".paths", "./pets/{id}", ".get"}));
  EXPECT_EQ(step_texts(path_segments("$.parameters[name=limit]")), (V{".parameters", "name=limit"}));
  // This bracket also starts and ends with a quote; the quote followed by "=" inside it is what
  // makes it a selector and not a name.
  EXPECT_EQ(step_texts(path_segments(R"($.parameters["name"="limit"])")), (V{".parameters", "name=limit"}));
  // A leading plus is dropped, so +7 is index 7. 18446744073709551616 is 2^64, one more than a
  // 64-bit index can hold, so it becomes a selector with an empty key, as the bare x does.
  EXPECT_EQ(step_texts(path_segments("$.a[+7][18446744073709551616][x]")), (V{".a", "#7", "=18446744073709551616", "=x"}));
  // The "]" inside quotes doesn't close its bracket, and the last bracket, which has no "]", runs
  // to the end of the path.
  EXPECT_EQ(step_texts(path_segments(R"($["a]b"][3)")), (V{".a]b", "#3"}));
  EXPECT_EQ(step_texts(path_segments(R"($[""])")), (V{"."}));
}

TEST(PathSegments, NameStepsTellAuthorsNamesFromKeywords) {
  using B = std::vector<bool>;
  // A name counts as the author's when it sits directly under a map keyword: "/pets" after paths
  // and "200" after responses, while get follows "/pets", which is no keyword.
  EXPECT_EQ(name_steps(path_segments(R"($.paths["/pets"].get.responses["200"])"), false), (B{false, true, false, false, true}));
  EXPECT_EQ(name_steps(path_segments("$.components.schemas.Pet.properties.name.type"), false),
            (B{false, false, true, false, true, false}));
  // The second properties is a name because it sits under the first, and being a name it can't
  // make type one.
  EXPECT_EQ(name_steps(path_segments("$.properties.properties.type"), false), (B{false, true, false}));
  EXPECT_EQ(name_steps(path_segments("$.security[0].api_key"), false), (B{false, false, true}));
  EXPECT_EQ(name_steps(path_segments("$.components.messages.M.headers.h"), false), (B{false, false, true, false, true}));
  // The same path as above, but with the AsyncAPI flag headers is no map, so h is a keyword
  // position.
  EXPECT_EQ(name_steps(path_segments("$.components.messages.M.headers.h"), true), (B{false, false, true, false, false}));
  EXPECT_EQ(name_steps(path_segments("$.types.User.id"), false), (B{false, true, true}));
}

TEST(PathSegments, LookupsFollowStepsKeysAndReferences) {
  const auto doc = tree_of(R"({"list": [{"code": 200, "v": 1}, {"code": "x", "v": 2}],
                                "a": {"$ref": "#/b"}, "b": {"$ref": "#/a"}, "c": {"$ref": "#/d"}, "d": {"type": "string"}})");
  const value::Node& root = doc.root();
  EXPECT_EQ(value_at(root, {}), &root);
  // The selector's text 200 is compared with the spelling of the numeric code, so the number in
  // the tree is found by text.
  EXPECT_EQ(value::to_compact_json(*value_at(root, path_segments("$.list[code=200].v"))), "1");
  Lookups lookups;
  EXPECT_EQ(value::to_compact_json(*value_at(root, path_segments(R"($.list["code"="x"].v)"), &lookups)), "2");
  EXPECT_EQ(value_at(root, path_segments("$.list[code=404]"), &lookups), nullptr);
  EXPECT_EQ(value_at(root, path_segments("$.list[5]")), nullptr);
  EXPECT_EQ(value::to_compact_json(resolved(*root.get("c"), root)), R"({"type":"string"})");
  // The members a and b refer to each other, so the chain is cut after eight hops and what comes
  // back is still a reference.
  const value::Node& loop = resolved(*root.get("a"), root);
  EXPECT_TRUE(loop.get("$ref") != nullptr);

  const auto left = tree_of(R"({"e": ["a", "b", {"k": 1}]})");
  const auto right = tree_of(R"({"e": [{"k": 1}, "a"]})");
  // Items are matched by value, not by position: "a" and {"k": 1} stand at other indexes on the
  // right, which leaves only "b".
  const ItemIndex& gone = lookups.only_in(left.root().get("e"), right.root().get("e"));
  EXPECT_TRUE(gone.holds(*left.root().get("e")->at(1)));
  EXPECT_FALSE(gone.holds(*left.root().get("e")->at(0)));
  EXPECT_FALSE(gone.holds(*left.root().get("e")->at(2)));
  EXPECT_TRUE(lookups.only_in(right.root().get("e"), left.root().get("e")).empty());
  // With no second array, "a" counts as missing from it, though the check before found it in the
  // left list.
  EXPECT_TRUE(lookups.only_in(right.root().get("e"), nullptr).holds(*right.root().get("e")->at(1)));
}

// Member order and the sign of zero differ between the trees, yet they compare equal, so their
// hashes must agree too; otherwise a lookup by hash would miss an equal value.
TEST(NodeHash, EqualValuesHashAlike) {
  const auto a = tree_of(R"({"x": [1, {"p": 0.0, "q": null}], "y": true})");
  const auto b = tree_of(R"({"y": true, "x": [1, {"q": null, "p": -0.0}]})");
  EXPECT_TRUE(a.root() == b.root());
  EXPECT_EQ(node_hash(a.root()), node_hash(b.root()));
}

// "none" stands for types that can't be told and "{}" for a known but empty set, two answers the
// tests must keep apart. The set is ordered, so names come out sorted whatever order the schema
// used.
std::string types_text(const std::optional<TypeSet>& types) {
  if (!types) return "none";
  std::string out;
  for (const std::string& t : *types) out += (out.empty() ? "" : ",") + t;
  return "{" + out + "}";
}

TEST(SchemaTypes, AcceptedTypesOfSchemas) {
  const auto doc = tree_of(R"({"components": {"schemas": {"I": {"type": "integer"}}},
    "cases": [
      {"type": ["string", "null"]}, {"type": "integer", "nullable": true}, {"type": 5},
      {"anyOf": [{"type": "string"}, {"$ref": "#/components/schemas/I"}]}, {"anyOf": [{"type": "string"}, {}]},
      {"anyOf": []}, {"anyOf": 1, "oneOf": [{"type": "boolean"}]}, {"const": null}, {"enum": [null, null]}, {"enum": []},
      {"const": 5}, {"const": 5, "enum": [null]}, {"nullable": true}, "text",
      {"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"anyOf": [{"type": "x"}]}]}]}]}]}]}]}]}]}
    ]})");
  // Counted from 0, entry 5 is an empty anyOf, whose union is known and empty; 11 has a non-null
  // const, so its enum of nulls decides; 12 has nullable without a type, which tells nothing; 14
  // nests nine anyOf levels, which puts the inner type at depth 9, past the limit of 8.
  const std::vector<std::string> expected = {"{null,string}", "{integer,null}", "none", "{integer,string}", "none", "{}",
                                             "{boolean}", "{null}", "{null}", "none", "none", "{null}", "none", "none", "none"};
  const auto cases = doc.root().get("cases")->items();
  // Has to be fatal, since the loop indexes expected by the position of the case.
  ASSERT_EQ(cases.size(), expected.size());
  TypeMemo memo;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(types_text(schema_types(cases[i], doc.root())), expected[i]) << i;
    EXPECT_EQ(types_text(schema_types(cases[i], doc.root(), 0, &memo)), expected[i]) << i;
  }
}

TEST(SchemaTypes, ReferenceFansAreWorkedOutOnce) {
  // Eight definitions, each an anyOf of 100 references to the next: 100^8 walks without a memo.
  std::string json = R"({"d":{)";
  for (int level = 0; level < 8; ++level) {
    json += (level ? "," : "") + std::string("\"s") + std::to_string(level) + "\":{\"anyOf\":[";
    for (int i = 0; i < 100; ++i) {
      json += i ? "," : "";
      // The last level puts its string types at depth 8, the deepest schema_types still reads; a
      // ninth definition would turn the answer into none.
      json += level == 7 ? R"({"type":"string"})" : "{\"$ref\":\"#/d/s" + std::to_string(level + 1) + "\"}";
    }
    json += "]}";
  }
  json += "}}";
  const auto doc = tree_of(json);
  TypeMemo memo;
  EXPECT_EQ(types_text(schema_types(*doc.root().get("d")->get("s0"), doc.root(), 0, &memo)), "{string}");
}

TEST(SchemaTypes, EffectiveBounds) {
  // The flag picks lower_limit or upper_limit. In the integer rows the bound moves inward to a
  // whole number and turns inclusive: above 5 becomes 6, at least 1.5 becomes 2, below 10 becomes
  // 9.
  const std::vector<std::tuple<std::string_view, bool, Bound>> cases = {
      {R"({"minimum": 5, "exclusiveMinimum": true})", true, {BoundKind::Exclusive, 5}},
      {R"({"exclusiveMinimum": 5})", true, {BoundKind::Exclusive, 5}},
      {R"({"minimum": 5, "exclusiveMinimum": 7})", true, {BoundKind::Exclusive, 7}},
      {R"({"minimum": 7, "exclusiveMinimum": 7})", true, {BoundKind::Exclusive, 7}},
      {R"({"minimum": 7, "exclusiveMinimum": 5})", true, {BoundKind::Inclusive, 7}},
      {R"({"type": "integer", "exclusiveMinimum": 5})", true, {BoundKind::Inclusive, 6}},
      {R"({"type": "integer", "minimum": 1.5})", true, {BoundKind::Inclusive, 2}},
      {R"({"type": ["integer", "null"], "maximum": 2.5})", false, {BoundKind::Inclusive, 2}},
      {R"({"type": "number", "format": "int32", "exclusiveMaximum": 10})", false, {BoundKind::Inclusive, 9}},
      {R"({"type": "string", "maximum": 2.5})", false, {BoundKind::Inclusive, 2.5}},
      {R"({"maximum": "5"})", false, {BoundKind::None, 0}},
  };
  for (const auto& [json, lower, bound] : cases) {
    const auto doc = tree_of(json);
    EXPECT_EQ(effective_bound(lower ? lower_limit : upper_limit, doc.root()), bound) << json;
  }
}

TEST(SchemaTypes, NumbersOrderByTheirExactDecimals) {
  // Member d is 2^53 + 1 on the left and 2^53 on the right. A double can't hold the first and
  // rounds it to the second, so only the recorded spellings tell them apart.
  const auto left = tree_of(R"({"a": 1.0, "b": 10, "c": -1, "d": 9007199254740993, "e": "x"})");
  const auto right = tree_of(R"({"a": 1.00, "b": 9.99, "c": -2, "d": 9007199254740992, "e": 1})");
  const auto exact = structured::exact_numbers_at(left.root(), {}, right.root(), {});
  const auto order = [&](std::string_view member) {
    const Segments segments = path_segments(std::string("$.") + std::string(member));
    // The null values leave the path as the only source of a number, and e gives none because its
    // left side is a string.
    return compare_numbers(nullptr, nullptr, segments, left.root(), right.root(), exact);
  };
  EXPECT_EQ(order("a"), std::strong_ordering::equal);
  EXPECT_EQ(order("b"), std::strong_ordering::less);
  EXPECT_EQ(order("c"), std::strong_ordering::less);
  EXPECT_EQ(order("d"), std::strong_ordering::less);
  EXPECT_EQ(order("e"), std::nullopt);
  const Segments properties = path_segments("$.properties.x");
  EXPECT_FALSE(has_keyword(properties, name_steps(properties, false), "x"));
  EXPECT_TRUE(has_keyword(properties, name_steps(properties, false), "properties"));
}

TEST(GraphqlSignatures, ArgumentsResultTypesAndCompatibility) {
  const auto signature = graphql_signature("(first: Int = 10 after: String):[Post!]!");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->result_type, "[Post!]!");
  ASSERT_EQ(signature->arguments.size(), 2u);
  EXPECT_EQ(signature->arguments[0], (GraphqlArgument{"first", "Int", "10"}));
  EXPECT_EQ(signature->arguments[1], (GraphqlArgument{"after", "String", std::nullopt}));
  EXPECT_FALSE(graphql_signature("(a: Int"));
  EXPECT_FALSE(graphql_signature("("));
  EXPECT_EQ(graphql_signature("")->result_type, "");
  EXPECT_EQ(graphql_signature("Int @deprecated(reason: \"use (b)\")")->result_type, "Int");
  // The ")" inside the quoted default doesn't end the argument list, and the default keeps its
  // quotes.
  EXPECT_EQ(graphql_signature("(a: String = \"x)\"): Int")->arguments[0].default_value, "\"x)\"");
  EXPECT_TRUE(adds_only_non_null_marks("[String]", "[String!]!"));
  EXPECT_FALSE(adds_only_non_null_marks("String!", "String"));

  struct Change {
    std::string_view from, to;
    bool both_input, neither_input, compatible;
  };
  // A new argument is compatible when callers may omit it, through a nullable type or a default:
  // "c: Int! = 1" passes and "b: Int!" doesn't. Adding a default passes, while changing or
  // dropping one breaks. Arguments are matched by name, so swapping them is harmless, and a side
  // that can't be parsed is never compatible here.
  const std::vector<Change> cases = {
      {"String", "String!", false, true, true},
      {"String!", "String", false, true, false},
      {"[String]", "[String!]!", false, true, true},
      {"String!", "String", true, false, true},
      {"String", "String!", true, false, false},
      {"Int = 1", "Int = 2", true, false, false},
      {"Int", "Int = 1", true, false, true},
      {"Int = 1", "Int", true, false, false},
      {"(a: Int): T", "(a: Int b: Int c: Int! = 1): T", false, true, true},
      {"(a: Int): T", "(a: Int b: Int!): T", false, true, false},
      {"(a: Int b: Int): T", "(a: Int): T", false, true, false},
      {"(a: Int): T", "T", false, true, false},
      {"(a: Int!): T", "(a: Int): T", false, true, true},
      {"(a: Int): T", "(a: Int!): T", false, true, false},
      {"(a: Int = 1): T", "(a: Int = 2): T", false, true, false},
      {"(a: Int = 1): T", "(a: Int): T", false, true, false},
      {"(a: Int): T", "(a: Int = 1): T", false, true, true},
      {"(a: Int b: Int): T", "(b: Int a: Int): T", false, true, true},
      {"Int", "Int @deprecated(reason: \"x\")", false, true, true},
      {"(a: Int", "(a: Int): T", false, true, false},
      {"INT", "BIGINT", false, true, false},
  };
  for (const Change& c : cases)
    EXPECT_EQ(graphql_change_is_compatible(c.from, c.to, c.both_input, c.neither_input), c.compatible) << c.from << " -> " << c.to;
}

}  // namespace
}  // namespace quorvel::comparison::api
