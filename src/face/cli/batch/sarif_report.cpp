/*
 * Writes batch cases as a SARIF log, either as a value tree or directly as indented text. Both
 * forms take the rule list from tool_value and the results from for_each_result, so they differ
 * only in how the outer members are put together. Each result names its rule by id, points at one
 * source of its case and carries the comparison's name among its properties. Finding a failed
 * case's location asks the file system, so the output depends on which files exist when it is
 * made.
 */
#include "face/cli/batch/sarif_report.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/value/json_writer.hpp"
#include "engines/api/rules.hpp"
#include "face/cli/reports/counts.hpp"
#include "formats/domain/compatibility.hpp"

namespace quorvel::cli {

namespace {

using comparison::batch::BatchCaseResult;
using domain::Compatibility;
using value::Value;

constexpr std::string_view SARIF_VERSION = "2.1.0";
constexpr std::string_view SARIF_SCHEMA = "https://json.schemastore.org/sarif-2.1.0.json";
constexpr std::string_view TOOL_NAME = "Quorvel";
constexpr std::string_view RULE_CHANGED = "quorvel/comparison-changed";
constexpr std::string_view RULE_FAILED = "quorvel/comparison-failed";
constexpr std::string_view RULE_WARNING = "quorvel/comparison-warning";
constexpr std::string_view RULE_API_CHANGE = "quorvel/api-change";
constexpr std::string_view RULE_API_REVIEW = "quorvel/api-review";
constexpr auto RESULT_MESSAGE = "{}: {}";

struct ToolRule {
  std::string_view id;
  std::string_view description;
};
// Split from the two API rules below because rules_value places the breaking-change rules between
// them.
constexpr ToolRule RULES_BEFORE_API[] = {
    {RULE_CHANGED, "A comparison found differences"},
    {RULE_FAILED, "A comparison could not be run, such as for a source that could not be read"},
    {RULE_WARNING, "A comparison raised a warning"},
};
constexpr ToolRule API_CHANGE_RULE = {RULE_API_CHANGE, "An API schema change that matched no breaking-change rule"};
constexpr ToolRule API_REVIEW_RULE = {
    RULE_API_REVIEW, "An API schema comparison that could not classify every change and needs manual review"};

// Kept as they are in a URI path: unreserved characters, the sub-delimiters, ":", "@" and "/".
bool kept_in_uri(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // A percent sign is not in this set, so a path that already holds "%20" comes out with "%2520"
  // and decodes back to the same name.
  return std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// SARIF wants arrays for runs, locations and logicalLocations even when there is a single entry.
Value one_item(Value item) {
  value::Array items;
  items.push_back(std::move(item));
  return Value(std::move(items));
}

Value text_object(std::string_view text) {
  value::Object object;
  object.push("text", Value(text));
  return Value(std::move(object));
}

// Without a compatibility the properties member is left out altogether, as for the rules that do
// not concern API changes.
Value rule_value(std::string_view id, std::string_view description, std::optional<Compatibility> compatibility) {
  value::Object rule;
  rule.push("id", Value(id));
  rule.push("shortDescription", text_object(description));
  if (compatibility) {
    value::Object properties;
    properties.push("compatibility", Value(domain::spelling(*compatibility)));
    rule.push("properties", Value(std::move(properties)));
  }
  return Value(std::move(rule));
}

Value rules_value() {
  value::Array rules;
  // The 2 stands for the API change and API review rules added after the loops.
  rules.reserve(std::size(RULES_BEFORE_API) + comparison::api::rules.size() + 2);
  for (const ToolRule& rule : RULES_BEFORE_API) rules.push_back(rule_value(rule.id, rule.description, std::nullopt));
  // Taken from the engine's own table, so a rule added there is listed here without further
  // change.
  for (const auto& rule : comparison::api::rules) rules.push_back(rule_value(rule.id, rule.title, Compatibility::Breaking));
  rules.push_back(rule_value(API_CHANGE_RULE.id, API_CHANGE_RULE.description, Compatibility::NonBreaking));
  rules.push_back(rule_value(API_REVIEW_RULE.id, API_REVIEW_RULE.description, Compatibility::Review));
  return Value(std::move(rules));
}

Value tool_value() {
  value::Object driver;
  driver.push("name", Value(TOOL_NAME));
  driver.push("rules", rules_value());
  value::Object tool;
  tool.push("driver", Value(std::move(driver)));
  return Value(std::move(tool));
}

// A failed case whose left file cannot be found is about that file; every other case about its
// right side.
std::string case_uri(const BatchCaseResult& result) {
  if (result.error) {
    struct stat status {};
    // Any failure of stat counts, not just a missing file, and it is asked now, not during the
    // run: a left file deleted since then is named too.
    if (::stat(result.left.c_str(), &status) != 0) return location_uri(result.left);
  }
  return location_uri(result.right);
}

// `logical` may be null, and logicalLocations is then left out. For API findings it carries the
// finding's path, such as "$.a", next to the file.
Value locations_value(const std::string& uri, const std::string* logical) {
  value::Object artifact;
  artifact.push("uri", Value(uri));
  value::Object physical;
  physical.push("artifactLocation", Value(std::move(artifact)));
  value::Object location;
  location.push("physicalLocation", Value(std::move(physical)));
  if (logical != nullptr) {
    value::Object name;
    name.push("fullyQualifiedName", Value(*logical));
    location.push("logicalLocations", one_item(Value(std::move(name))));
  }
  return one_item(Value(std::move(location)));
}

// The message starts with the case's name, so results from different cases can be told apart.
// `logical` is read only during the call and may point to the caller's data.
Value result_value(std::string_view rule, std::string_view level, std::string_view detail, const BatchCaseResult& result,
                   const std::string& uri, Value properties, const std::string* logical = nullptr) {
  value::Object object;
  object.push("ruleId", Value(rule));
  object.push("level", Value(level));
  object.push("message", text_object(fmt::format(RESULT_MESSAGE, result.name, detail)));
  object.push("locations", locations_value(uri, logical));
  object.push("properties", std::move(properties));
  return Value(std::move(object));
}

Value comparison_properties(const BatchCaseResult& result) {
  value::Object properties;
  properties.push("comparison", Value(result.name));
  return Value(std::move(properties));
}

Value finding_result(const domain::ApiFinding& finding, const BatchCaseResult& result, const std::string& uri) {
  const bool breaking_only = result.fail_on == domain::FailOn::Breaking;
  // These starting values hold for a breaking finding without a rule id: it is reported under the
  // general change rule but keeps the level "error".
  std::string_view rule = RULE_API_CHANGE;
  std::string_view level = "error";
  switch (finding.compatibility) {
    case Compatibility::Breaking: if (finding.rule_id) rule = *finding.rule_id; break;
    // Under a breaking-only check such a change cannot fail the case, so it drops from "warning"
    // to "note". The rule stays the general change rule.
    case Compatibility::NonBreaking: level = breaking_only ? "note" : "warning"; break;
    case Compatibility::Review: rule = RULE_API_REVIEW; level = "warning"; break;
  }
  value::Object properties;
  properties.push("compatibility", Value(domain::spelling(finding.compatibility)));
  properties.push("comparison", Value(result.name));
  // Anything other than a breaking-only check is written as "any".
  properties.push("failOn", Value(breaking_only ? "breaking" : "any"));
  return result_value(rule, level, finding.description, result, uri, Value(std::move(properties)), &finding.path);
}

// Every result of the run in order, handed to `emit` one at a time.
template <typename Emit>
void for_each_result(const std::vector<BatchCaseResult>& cases, Emit&& emit) {
  for (const BatchCaseResult& result : cases) {
    // Worked out once per case and shared by its results, so they all name the same file and stat
    // runs at most once.
    const std::string uri = case_uri(result);
    // At most one branch applies: an error hides the findings, and findings replace the single
    // result about differences. A case with none of these adds nothing here.
    if (result.error) {
      emit(result_value(RULE_FAILED, "error", *result.error, result, uri, comparison_properties(result)));
    } else if (!result.findings.empty()) {
      for (const domain::ApiFinding& finding : result.findings) emit(finding_result(finding, result, uri));
    } else if (result.summary && result.summary->total != 0) {
      emit(result_value(RULE_CHANGED, "warning", reports::difference_count(*result.summary), result, uri,
                        comparison_properties(result)));
    }
    // Warnings follow in every case, after its other results. Their level depends on whether the
    // case fails its check, not on the warning.
    const std::string_view warning_level = result.fails_check ? "warning" : "note";
    for (const std::string& warning : result.warnings)
      emit(result_value(RULE_WARNING, warning_level, warning, result, uri, comparison_properties(result)));
  }
}

}  // namespace

std::string location_uri(std::string_view path) {
  const bool drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
  const bool share = path.starts_with("\\\\");
  // A share needs only "file:" because its own two backslashes become the slashes, while a path
  // from the root brings the third slash itself.
  std::string uri = drive ? "file:///" : share ? "file:" : path.starts_with('/') ? "file://" : "";
  uri.reserve(uri.size() + path.size());
  for (const char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    // Elsewhere a backslash is an ordinary character of a file name, so it is escaped as %5C and
    // not taken for a separator.
    if (c == '\\' && (drive || share)) uri += '/';
    else if (kept_in_uri(c)) uri += byte;
    else uri += fmt::format("%{:02X}", c);
  }
  return uri;
}

// Members are pushed in the order in which sarif_text writes them; a change to one has to be made
// in the other as well.
value::Value sarif_report(const std::vector<BatchCaseResult>& cases) {
  value::Array results;
  for_each_result(cases, [&](Value result) { results.push_back(std::move(result)); });
  value::Object run;
  run.push("tool", tool_value());
  run.push("results", Value(std::move(results)));
  value::Object log;
  log.push("version", Value(SARIF_VERSION));
  log.push("$schema", Value(SARIF_SCHEMA));
  log.push("runs", one_item(Value(std::move(run))));
  return Value(std::move(log));
}

// Builds one result value at a time and appends its text at once, so a large run never needs the
// whole tree in memory.
std::string sarif_text(const std::vector<BatchCaseResult>& cases) {
  std::string out;
  value::PrettyObject document(out, 0);
  document.text("version", SARIF_VERSION);
  document.text("$schema", SARIF_SCHEMA);
  value::PrettyArray runs(out, document.member("runs"));
  value::PrettyObject run(out, runs.item());
  run.value("tool", tool_value());
  value::PrettyArray results(out, run.member("results"));
  // results.item() supplies the position for each element, so it is called once per result, just
  // before that result is written.
  for_each_result(cases, [&](const Value& result) { value::append_pretty_json(out, result, results.item()); });
  // Closed from the innermost outwards, since they all append to the same string and another order
  // would misplace the brackets.
  results.close();
  run.close();
  runs.close();
  document.close();
  out += '\n';
  return out;
}

}  // namespace quorvel::cli
