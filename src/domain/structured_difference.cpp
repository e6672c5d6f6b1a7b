/*
 * Writes differences as object values, one at a time or as a list that keeps the input order.
 * Missing optional fields take two forms: the values and types of the two sides become null, while
 * the later optional fields leave their key out.
 */
#include "domain/structured_difference.hpp"

#include "domain/member_writing.hpp"

namespace quorvel::domain {

using member_writing::or_null;
using value::Value;

namespace {

// Each pair becomes a two-element array, left first, so {0, 2} and {1, 0} give [[0,2],[1,0]].
Value matched_items_value(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
  value::Array items;
  items.reserve(pairs.size());
  for (const auto& [left, right] : pairs) items.emplace_back(value::Array{Value(left), Value(right)});
  return Value(std::move(items));
}

}  // namespace

Value to_value(const StructuredDifference& d) {
  // Nine keys are written for each difference and up to five more when set, which makes 14.
  value::Object o(14);
  o.push("id", Value(d.id));
  o.push("path", Value(d.path));
  o.push("differenceType", Value(spelling(d.difference_type)));
  o.push("leftValue", or_null(d.left_value));
  o.push("rightValue", or_null(d.right_value));
  o.push("leftType", or_null(d.left_type));
  o.push("rightType", or_null(d.right_type));
  o.push("severity", Value(spelling(d.severity)));
  o.push("description", Value(d.description));
  member_writing::put_if_present(o, "displayPath", d.display_path);
  member_writing::put_if_present(o, "rightPath", d.right_path);
  member_writing::put_if_present(o, "ruleId", d.rule_id);
  if (d.compatibility) o.push("compatibility", Value(spelling(*d.compatibility)));
  // A present but empty list is still written, as an empty array; only an absent one drops the
  // key.
  if (d.matched_items) o.push("matchedItems", matched_items_value(*d.matched_items));
  return Value(std::move(o));
}

Value to_value(const std::vector<StructuredDifference>& differences) {
  value::Array items;
  items.reserve(differences.size());
  for (const auto& d : differences) items.push_back(to_value(d));
  return Value(std::move(items));
}

}  // namespace quorvel::domain
