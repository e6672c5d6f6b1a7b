/*
 * Tests the SARIF log at three levels: the URI made from a path, the value tree with its rules and
 * results, and the indented text, which must equal the written tree. Cases are built in memory by
 * sarif_case, passed to sarif_report and read back through sarif_results and sarif_member, so that
 * an expectation names a member path instead of a whole tree. The left paths matter, because a
 * failed case's location depends on the file status found there.
 */
#include "face/cli/batch/sarif_report.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::cli {
namespace {

using comparison::batch::BatchCaseResult;
using domain::Compatibility;
using value::Value;

TEST(LocationUri, PathsAsFileUris) {
  const struct {
    std::string_view path;
    std::string_view uri;
  } rows[] = {
      {"/data/x.json", "file:///data/x.json"},
      {"/tmp/my dir/\xC3\xAF.json", "file:///tmp/my%20dir/%C3%AF.json"},
      {"C:\\dir\\x.json", "file:///C:/dir/x.json"},
      {"c:/dir/x.json", "file:///c:/dir/x.json"},
      {"\\\\server\\share\\x", "file://server/share/x"},
      {"data/x.json", "data/x.json"},
      {"", ""},
      {"/a@b:c!d=e", "file:///a@b:c!d=e"},
      {"/a#b%c?d", "file:///a%23b%25c%3Fd"},
      {"/-._~:@!$&'()*+,;=", "file:///-._~:@!$&'()*+,;="},
      {"/a\"b<c>d[e]f{g}h|i^j`k", "file:///a%22b%3Cc%3Ed%5Be%5Df%7Bg%7Dh%7Ci%5Ej%60k"},
      {"/x\ny\x7F\xFF", "file:///x%0Ay%7F%FF"},
      // On Linux a reverse solidus is a file-name character, not a separator.
      {"/data/a\\b.json", "file:///data/a%5Cb.json"},
      {"data\\x.json", "data%5Cx.json"},
      {"\\x", "%5Cx"},
      {"//host/path", "file:////host/path"},
  };
  for (const auto& row : rows) EXPECT_EQ(location_uri(row.path), row.uri) << row.path;
}

BatchCaseResult sarif_case(std::string name, std::string right = "/nowhere/right.json") {
  BatchCaseResult result;
  result.name = std::move(name);
  // Expected not to exist where the tests run: a failed case is then located by this path and not
  // by the right one.
  result.left = "/nowhere/left.json";
  result.right = std::move(right);
  result.mode = "json";
  return result;
}

// The reference points into the log, which must outlive it; a temporary log lasts to the end of
// the full expression.
const value::Array& sarif_results(const Value& log) { return log.get("runs")->at(0)->get("results")->as_array(); }

// Follows the path from the result, replacing each array it reaches by its first element, so
// "locations" leads straight to the first location and the path needs no index. A missing member
// gives "<absent>", which fails a comparison readably instead of dereferencing null; a value that
// is not a string comes back as compact JSON.
std::string sarif_member(const Value& result, std::initializer_list<std::string_view> path) {
  const Value* at = &result;
  for (const std::string_view step : path) {
    const Value* next = at->is_array() ? at->at(0) : at->get(step);
    if (next == nullptr) return "<absent>";
    at = next;
    if (at->is_array()) at = at->at(0);
  }
  return at->is_string() ? at->as_string() : value::to_compact_json(*at);
}

TEST(SarifReport, FrameAndTheSeventeenRules) {
  const Value log = sarif_report({});
  const std::string text = value::to_pretty_json(log);
  EXPECT_TRUE(text.starts_with("{\n  \"version\": \"2.1.0\",\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
                               "  \"runs\": [\n    {\n      \"tool\": {\n        \"driver\": {\n          \"name\": \"Quorvel\",\n"))
      << text;
  EXPECT_TRUE(text.ends_with("      \"results\": []\n    }\n  ]\n}")) << text;
  const auto& rules = log.get("runs")->at(0)->get("tool")->get("driver")->get("rules")->as_array();
  // Stops the test on a wrong count, since the loop below uses the same index for ids, which has
  // 17 entries.
  ASSERT_EQ(rules.size(), 17u);
  const std::string_view ids[] = {"quorvel/comparison-changed", "quorvel/comparison-failed", "quorvel/comparison-warning",
                                  "API001", "API002", "API003", "API004", "API005", "API006", "API007", "API008",
                                  "API009", "API010", "API011", "API012", "quorvel/api-change", "quorvel/api-review"};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].get("id")->as_string(), ids[i]);
    // The three comparison rules come first and carry no properties; from index 3 on, each rule
    // states its compatibility.
    EXPECT_EQ(rules[i].get("properties") != nullptr, i >= 3) << ids[i];
  }
  EXPECT_EQ(value::to_compact_json(rules[1]),
            R"({"id":"quorvel/comparison-failed","shortDescription":{"text":"A comparison could not be run, such as for a source that could not be read"}})");
  EXPECT_EQ(value::to_compact_json(rules[10]),
            R"({"id":"API008","shortDescription":{"text":"The operation's security requirements changed"},"properties":{"compatibility":"breaking"}})");
  EXPECT_EQ(sarif_member(rules[15], {"properties", "compatibility"}), "nonBreaking");
  EXPECT_EQ(sarif_member(rules[16], {"properties", "compatibility"}), "review");
}

// Five cases give ten results in case order: none for the clean one, one for the changed one,
// three for the failed one (its error and two warnings), four for the findings of "api" and two
// for "any".
TEST(SarifReport, ResultsOfEachKindOfCase) {
  auto clean = sarif_case("clean");
  clean.summary = domain::ComparisonSummary{};
  auto changed = sarif_case("changed", "/data/my dir/\xC3\xAF.json");
  changed.summary = domain::ComparisonSummary{.changed = 2, .total = 2};
  changed.fails_check = true;
  auto failed = sarif_case("gone");
  failed.error = "Left source missing";
  failed.fails_check = true;
  failed.warnings = {"w1", "w2"};
  auto api = sarif_case("api", "/api/b.yaml");
  api.summary = domain::ComparisonSummary{.removed = 2, .total = 3};
  api.fail_on = domain::FailOn::Breaking;
  api.breaking = 2;
  // A finding with a rule_id keeps it; without one, breaking and non-breaking findings fall under
  // quorvel/api-change and those to review under quorvel/api-review.
  api.findings = {
      {.path = "$.a", .rule_id = "API004", .compatibility = Compatibility::Breaking, .description = "needs x"},
      {.path = "$.b", .compatibility = Compatibility::Breaking, .description = "unnamed rule"},
      {.path = "$.c", .compatibility = Compatibility::NonBreaking, .description = "added c"},
      {.path = "$.d", .compatibility = Compatibility::Review, .description = "look at d"},
  };
  auto any = api;
  any.name = "any";
  any.fail_on = domain::FailOn::Any;
  // The same non-breaking finding under a stricter fail_on: it is a note in row 6, where only
  // breaking changes fail, and a warning in row 8.
  any.findings = {api.findings[2]};
  any.warnings = {"passing warning"};
  const Value log = sarif_report({clean, changed, failed, api, any});
  const auto& results = sarif_results(log);
  ASSERT_EQ(results.size(), 10u);
  const auto row = [&](std::size_t i) {
    return sarif_member(results[i], {"ruleId"}) + " " + sarif_member(results[i], {"level"}) + " " +
           sarif_member(results[i], {"message", "text"}) + " " +
           sarif_member(results[i], {"locations", "physicalLocation", "artifactLocation", "uri"});
  };
  EXPECT_EQ(row(0), "quorvel/comparison-changed warning changed: 2 differences file:///data/my%20dir/%C3%AF.json");
  EXPECT_EQ(row(1), "quorvel/comparison-failed error gone: Left source missing file:///nowhere/left.json");
  EXPECT_EQ(row(2), "quorvel/comparison-warning warning gone: w1 file:///nowhere/left.json");
  EXPECT_EQ(row(3), "quorvel/comparison-warning warning gone: w2 file:///nowhere/left.json");
  EXPECT_EQ(row(4), "API004 error api: needs x file:///api/b.yaml");
  EXPECT_EQ(row(5), "quorvel/api-change error api: unnamed rule file:///api/b.yaml");
  EXPECT_EQ(row(6), "quorvel/api-change note api: added c file:///api/b.yaml");
  EXPECT_EQ(row(7), "quorvel/api-review warning api: look at d file:///api/b.yaml");
  EXPECT_EQ(row(8), "quorvel/api-change warning any: added c file:///api/b.yaml");
  EXPECT_EQ(row(9), "quorvel/comparison-warning note any: passing warning file:///api/b.yaml");
  EXPECT_EQ(value::to_compact_json(*results[1].get("properties")), R"({"comparison":"gone"})");
  EXPECT_EQ(value::to_compact_json(*results[6].get("properties")),
            R"({"compatibility":"nonBreaking","comparison":"api","failOn":"breaking"})");
  EXPECT_EQ(value::to_compact_json(*results[6].get("locations")),
            R"([{"physicalLocation":{"artifactLocation":{"uri":"file:///api/b.yaml"}},"logicalLocations":[{"fullyQualifiedName":"$.c"}]}])");
  // A changed case has no path inside the document to point at, unlike a finding with its "$.c".
  EXPECT_EQ(results[0].get("locations")->at(0)->get("logicalLocations"), nullptr);
  // Position 1 is just after the opening brace, so this fixes ruleId and level as the first two
  // members.
  EXPECT_EQ(value::to_compact_json(results[7]).find("\"ruleId\":\"quorvel/api-review\",\"level\""), 1u);
}

TEST(SarifReport, FailedCaseWithAReadableLeftPointsAtTheRight) {
  auto failed = sarif_case("bad", "/nowhere/r.json");
  // The root directory exists, so the left path has a file status and the location moves to the
  // right path, although that file is missing.
  failed.left = "/";
  failed.error = "mode text cannot compare folders";
  EXPECT_EQ(sarif_member(sarif_results(sarif_report({failed}))[0], {"locations", "physicalLocation", "artifactLocation", "uri"}),
            "file:///nowhere/r.json");
}

TEST(SarifReport, TextIsTheTreeWrittenIndented) {
  auto changed = sarif_case("a \"quoted\"\nname\x01");
  changed.summary = domain::ComparisonSummary{.changed = 1, .total = 1};
  changed.warnings = {"\x1B[31mred"};
  auto failed = sarif_case("failed");
  failed.error = "e";
  // Covers both shapes of the results array, empty and with three entries: the change, its warning
  // and the failure. The final line feed is the one difference allowed between text and tree.
  for (const auto& cases : {std::vector<BatchCaseResult>{}, std::vector<BatchCaseResult>{changed, failed}}) {
    EXPECT_EQ(sarif_text(cases), value::to_pretty_json(sarif_report(cases)) + "\n");
  }
  EXPECT_NE(sarif_text({changed}).find(R"("text": "a \"quoted\"\nname\u0001: 1 difference")"), std::string::npos);
  EXPECT_NE(sarif_text({changed}).find(R"(\u001b[31mred)"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::cli
