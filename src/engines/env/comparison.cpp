/*
 * Compares two environment texts and builds a result that tells which variables differ without
 * showing their values. Both texts are parsed, a merge walk over the sorted names yields the
 * variable differences, and the parsers' warnings are appended as further differences. Ids and the
 * summary are worked out last because they depend on the finished list. The mask stands in for
 * values in the differences and in both documents.
 */
#include "engines/env/comparison.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/value/tree_bridge.hpp"
#include "formats/env/redaction.hpp"
#include "formats/warnings/classify.hpp"

namespace quorvel::comparison::env {

namespace {

using domain::DifferenceType;
using domain::StructuredDifference;

// Each template takes the variable's name as its one argument; the choice among them is made at
// run time, hence fmt::runtime below.
constexpr auto ONLY_RIGHT = "{} exists only on the right";
constexpr auto ONLY_LEFT = "{} exists only on the left";
constexpr auto DIFFERENT_VALUE = "{} has a different value";

// At least one of the two flags must be true. True and false give Removed, false and true give
// Added, and both true give Changed.
StructuredDifference variable_difference(std::string_view name, bool on_left, bool on_right) {
  StructuredDifference d;
  d.path = fmt::format("$.{}", name);
  d.display_path = std::string(name);
  d.difference_type = !on_left ? DifferenceType::Added : !on_right ? DifferenceType::Removed : DifferenceType::Changed;
  // A side that lacks the variable gets no value at all, so presence can still be told although
  // both masks look the same.
  if (on_left) d.left_value = value::Value(MASK);
  if (on_right) d.right_value = value::Value(MASK);
  d.left_type = "string";
  d.right_type = "string";
  d.severity = domain::DifferenceSeverity::Material;
  d.description = fmt::format(fmt::runtime(!on_left ? ONLY_RIGHT : !on_right ? ONLY_LEFT : DIFFERENT_VALUE), name);
  return d;
}

// Names of both sides in byte order, each once; a difference where presence or value differ.
void add_variable_differences(const ParsedEnv& left, const ParsedEnv& right, std::vector<StructuredDifference>& out) {
  // A merge of two sorted ranges: left A, B and right B, C give A removed, B compared, C added. It
  // relies on both sides having the same name order.
  auto l = left.variables.begin();
  auto r = right.variables.begin();
  while (l != left.variables.end() || r != right.variables.end()) {
    // The end tests come before the names are read, so an exhausted side is not dereferenced.
    if (r == right.variables.end() || (l != left.variables.end() && l->first < r->first)) {
      out.push_back(variable_difference(l->first, true, false));
      ++l;
    } else if (l == left.variables.end() || r->first < l->first) {
      out.push_back(variable_difference(r->first, false, true));
      ++r;
    } else {
      // The real values are compared here, and just the outcome is passed on.
      if (l->second != r->second) out.push_back(variable_difference(l->first, true, true));
      ++l;
      ++r;
    }
  }
}

// Both sides are classified in one call because the weight of a warning depends on whether the
// other side has its like. Each warning lands in the differences and in the plain list.
void add_warnings(const ParsedEnv& left, const ParsedEnv& right, domain::StructuredComparisonResult& result) {
  std::vector<std::pair<warnings::Source, warnings::SourceWarning>> raised;
  for (auto& warning : warning_messages(left, "Left")) raised.emplace_back(warnings::Source::Left, std::move(warning));
  for (auto& warning : warning_messages(right, "Right"))
    raised.emplace_back(warnings::Source::Right, std::move(warning));
  for (auto& warning : warnings::classify(raised)) {
    StructuredDifference d;
    d.path = "$";
    d.difference_type = DifferenceType::Warning;
    d.severity = warning.material ? domain::DifferenceSeverity::Material : domain::DifferenceSeverity::Warning;
    // Copied here, since the message is moved into the plain list below.
    d.description = warning.message;
    result.differences.push_back(std::move(d));
    result.warnings.push_back(std::move(warning.message));
  }
}

// A material warning is counted twice, once among the warnings and once among the unverified ones.
domain::ComparisonSummary summary_of(const std::vector<StructuredDifference>& differences) {
  domain::ComparisonSummary s;
  for (const StructuredDifference& d : differences) {
    switch (d.difference_type) {
      case DifferenceType::Added: ++s.added; break;
      case DifferenceType::Removed: ++s.removed; break;
      case DifferenceType::Changed: ++s.changed; break;
      case DifferenceType::Warning:
        ++s.warnings;
        if (d.severity == domain::DifferenceSeverity::Material) ++s.unverified_warnings;
        break;
      default: break;
    }
  }
  return s;
}

}  // namespace

value::Value masked_object(const ParsedEnv& parsed) {
  std::vector<value::Member> members;
  members.reserve(parsed.variables.size());
  for (const auto& [name, ignored] : parsed.variables) members.emplace_back(name, value::Value(MASK));
  // The names are the keys of the parsed variables, so they are already distinct.
  return value::Value(value::Object::from_distinct(std::move(members)));
}

domain::StructuredComparisonResult compare(std::string_view left, std::string_view right) {
  const ParsedEnv left_env = parse(left);
  const ParsedEnv right_env = parse(right);
  domain::StructuredComparisonResult result;
  add_variable_differences(left_env, right_env, result.differences);
  add_warnings(left_env, right_env, result);
  // An id is the position in the full list, so numbering waits until the warnings are in.
  for (std::size_t i = 0; i < result.differences.size(); ++i) result.differences[i].id = i;
  result.left_document = value::from_value(masked_object(left_env));
  result.right_document = value::from_value(masked_object(right_env));
  result.summary = summary_of(result.differences);
  return result;
}

}  // namespace quorvel::comparison::env
