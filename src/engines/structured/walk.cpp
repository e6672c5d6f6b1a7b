/*
 * Descends two value trees side by side and appends records for the places where they differ. A
 * place is settled in a fixed order: the cap, equality, ignored paths, the depth limit, a change
 * of kind, and then the comparison for the shared kind. Object members lead back into the walk one
 * level deeper, and members that one side lacks become removed or added records. Equality is
 * strict, without tolerance or path rules, so those come into play only where it fails.
 */
#include "engines/structured/walk.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engines/structured/arrays.hpp"
#include "engines/structured/internal/unicode_forms.hpp"
#include "engines/structured/pair_runs.hpp"
#include "engines/structured/paths.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"
#include "base/value/paths.hpp"
#include "base/value/same_text.hpp"

namespace quorvel::comparison::structured {

namespace {

using domain::DifferenceType;

constexpr std::string_view type_changed_template = "Value type changed from {} to {}";
constexpr std::string_view changed_template = "Value at {} changed";
constexpr std::string_view number_changed_template = "Value at {} changed from {} to {}";
constexpr std::string_view unicode_form_template =
    "Value at {} changed only in its Unicode form: the same characters, composed differently";
constexpr std::string_view same_moment_template =
    "Value at {} changed only in how it is written: the same moment, in another time zone or notation";
constexpr std::string_view removed_template = "{} was removed";
constexpr std::string_view added_template = "{} was added";
constexpr std::string_view removed_composed_template =
    "{} was removed; the right has the same name with its characters composed differently";
constexpr std::string_view added_composed_template =
    "{} was added; the left has the same name with its characters composed differently";
constexpr std::string_view nesting_limit_template = "Comparison at {} stopped at the safe nesting limit of {} levels";

bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The other object has a member whose name differs byte for byte but composes to the same text.
bool composed_differently(std::string_view name, const value::Node& other) {
  // Composition leaves ASCII text as it is, so plain names skip the scan, which composes the other
  // object's names one by one.
  if (is_ascii(name)) return false;
  const std::string mine = composed(name);
  for (const value::Field& field : other.fields())
    if (field.name() != name && composed(field.name()) == mine) return true;
  return false;
}

bool any_rule_matches(const std::vector<std::string>& rules, std::string_view path) {
  for (const auto& rule : rules)
    if (path_matches(rule, path)) return true;
  return false;
}

value::Value reported_copy(const value::Node& v, const ExactNumbers& exact) {
  switch (v.kind()) {
    case value::Kind::Null: return value::Value();
    case value::Kind::Boolean: return value::Value(v.as_bool());
    case value::Kind::String: return value::Value(v.as_string());
    case value::Kind::Number: {
      if (const std::string_view spelling = exact.spelling(v); !spelling.empty()) {
        const auto d = number_as_f64(v, exact);
        // A double cannot hold this number, so its spelling is reported as a string.
        if (d && std::isinf(*d)) return value::Value(spelling);
        // Digits the double lost are written as they were read.
        const std::string json = json_spelling(spelling);
        // Both spellings are brought to canonical form first, so that notation alone does not
        // count. A number read as 0.1000000000000000055 has the double 0.1 and is reported with
        // its own digits.
        if (value::canonical_number(json) != value::canonical_number(value::json_number_text(v.as_number())))
          return value::exact_number(json);
      }
      return value::Value(v.as_number());
    }
    case value::Kind::Array: {
      value::Array copy;
      copy.reserve(v.size());
      for (const value::Node& item : v.items()) copy.push_back(reported_copy(item, exact));
      return value::Value(std::move(copy));
    }
    case value::Kind::Object: {
      value::Object copy(v.size());
      for (const value::Field& field : v.fields()) copy.push(std::string(field.name()), reported_copy(field.value, exact));
      return value::Value(std::move(copy));
    }
  }
  return value::Value();
}

void compare_texts(std::string_view left, std::string_view right, const std::string& path, const Context& context,
                   const value::Node& lv, const value::Node& rv, Differences& differences) {
  for (const auto& rule : context.options.ignore_case_paths) {
    if (!path_matches(rule, path)) continue;
    // Only the first matching rule is tried, since another would repeat the same test. Texts that
    // still differ, such as "ABC" and "abd", go on to the checks below.
    if (lower_case(left) == lower_case(right)) return;
    break;
  }
  // With tolerance 0.5 the texts "1.2" and "1.5" count as alike, but "1.2 kg" and "1.5 kg" do not.
  if (number_texts_alike(left, right, context.options.numeric_tolerance)) return;
  if (left == right) return;
  std::string description;
  // The difference is reported in each case; only the description tells a mere change of Unicode
  // form or time notation from a real one.
  if (composed(left) == composed(right)) description = fmt::format(unicode_form_template, path);
  else if (same_moment(left, right)) description = fmt::format(same_moment_template, path);
  else description = fmt::format(changed_template, path);
  differences.push_back(difference(context, path, DifferenceType::Changed, &lv, &rv, std::move(description)));
}

void walk_objects(const value::Node& left, const value::Node& right, const std::string& path,
                  const Context& context, Differences& differences, std::size_t depth) {
  auto one_side = [&](std::string_view name, const value::Node& v, bool on_left, Differences& out) {
    std::string member_path = value::object_path(path, name);
    // Ignored members leave before the search for a differently composed name, which may run
    // through the whole other object.
    if (context.ignored(member_path)) return;
    const bool composed_other = composed_differently(name, on_left ? right : left);
    std::string description;
    if (on_left)
      description = composed_other ? fmt::format(removed_composed_template, member_path)
                                   : fmt::format(removed_template, member_path);
    else
      description = composed_other ? fmt::format(added_composed_template, member_path)
                                   : fmt::format(added_template, member_path);
    out.push_back(difference(context, std::move(member_path), on_left ? DifferenceType::Removed : DifferenceType::Added,
                             on_left ? &v : nullptr, on_left ? nullptr : &v, std::move(description)));
  };
  // The left members in order, then those only the right has.
  const std::span<const value::Field> left_fields = left.fields();
  const std::span<const value::Field> right_fields = right.fields();
  // One index runs over both field lists: with two left and three right members, 0 and 1 are left
  // ones and 2 to 4 right ones. The step writes to the list it is handed, not to `differences`,
  // and returns false to stop at the cap.
  walk_pairs(left_fields.size() + right_fields.size(), differences, [&](std::size_t i, Differences& out) {
    if (i < left_fields.size()) {
      const auto& [name, lv] = left_fields[i];
      if (out.size() > difference_cap) return false;
      if (const value::Node* rv = right.get(name)) walk(lv, *rv, value::object_path(path, name), context, out, depth + 1);
      else one_side(name, lv, true, out);
      return true;
    }
    const auto& [name, rv] = right_fields[i - left_fields.size()];
    // Shared members were already compared from the left side.
    if (left.get(name)) return true;
    if (out.size() > difference_cap) return false;
    one_side(name, rv, false, out);
    return true;
  });
}

}  // namespace

value::Value Context::reported(const value::Node& v) const { return reported_copy(v, exact); }

bool Context::ignored(std::string_view path) const { return any_rule_matches(options.ignore_paths, path); }

std::string_view kind_name(const value::Node& v) noexcept {
  switch (v.kind()) {
    case value::Kind::Null: return "null";
    case value::Kind::Boolean: return "boolean";
    case value::Kind::Number: return "number";
    case value::Kind::String: return "string";
    case value::Kind::Array: return "array";
    case value::Kind::Object: return "object";
  }
  return "null";
}

domain::StructuredDifference difference(const Context& context, std::string path, domain::DifferenceType type,
                                        const value::Node* left, const value::Node* right, std::string description) {
  domain::StructuredDifference d;
  d.path = std::move(path);
  d.difference_type = type;
  // A null side leaves its value and type unset, which is how removed and added records show the
  // missing side.
  if (left) {
    d.left_value = context.reported(*left);
    d.left_type = std::string(kind_name(*left));
  }
  if (right) {
    d.right_value = context.reported(*right);
    d.right_type = std::string(kind_name(*right));
  }
  d.severity = domain::DifferenceSeverity::Material;
  d.description = std::move(description);
  return d;
}

void compare_numbers(const value::Node& left, const value::Node& right, const std::string& path,
                     const Context& context, Differences& differences) {
  if (numbers_alike(left, right, context.options, context.exact)) return;
  // The values are written out when either number needs it; otherwise the record's own values show
  // the change.
  std::string description =
      needs_exact_description(left, context.exact) || needs_exact_description(right, context.exact)
          ? fmt::format(number_changed_template, path, number_spelling(left, context.exact),
                        number_spelling(right, context.exact))
          : fmt::format(changed_template, path);
  differences.push_back(difference(context, path, DifferenceType::Changed, &left, &right, std::move(description)));
}

void walk(const value::Node& left, const value::Node& right, const std::string& path, const Context& context,
          Differences& differences, std::size_t depth) {
  // The test is for more than the cap, so one record beyond it can appear and show that the list
  // overflowed.
  if (differences.size() > difference_cap) return;
  // The budget is the number of levels left: at depth 500 it is 2, enough for the nodes at 500 and
  // 501. A pair that reaches deeper counts as unequal here and is walked down to the limit.
  if (depth < nesting_limit && equal_within(left, right, context, nesting_limit - depth)) return;
  // This stands before the depth and kind checks, so an ignored path reports neither a warning nor
  // a change of type.
  if (context.ignored(path)) return;
  if (depth >= nesting_limit) {
    // At the limit the rest is compared whole, without a budget, and leaves at most one warning.
    // The warning carries no values, which spares a copy of everything below.
    if (values_equal(left, right, context)) return;
    domain::StructuredDifference d;
    d.path = path;
    d.difference_type = DifferenceType::Warning;
    d.severity = domain::DifferenceSeverity::Material;
    d.description = fmt::format(nesting_limit_template, path, nesting_limit);
    differences.push_back(std::move(d));
    return;
  }
  // From here on both sides have one kind, so the cases may read left and right through the same
  // accessors.
  if (left.kind() != right.kind()) {
    differences.push_back(difference(context, path, DifferenceType::TypeChanged, &left, &right,
                                     fmt::format(type_changed_template, kind_name(left), kind_name(right))));
    return;
  }
  switch (left.kind()) {
    case value::Kind::Number: compare_numbers(left, right, path, context, differences); return;
    case value::Kind::String:
      compare_texts(left.as_string(), right.as_string(), path, context, left, right, differences);
      return;
    case value::Kind::Array: walk_array(left.items(), right.items(), path, context, differences, depth); return;
    case value::Kind::Object:
      walk_objects(left, right, path, context, differences, depth);
      return;
    case value::Kind::Null:
    case value::Kind::Boolean:
      if (left == right) return;
      differences.push_back(
          difference(context, path, DifferenceType::Changed, &left, &right, fmt::format(changed_template, path)));
      return;
  }
}

namespace {

// Equality with an optional depth budget; numbers by exact value, member order ignored.
bool equal_to_depth(const value::Node& left, const value::Node& right, const Context& context,
                    std::optional<std::size_t> budget) {
  // A node against itself (two sides read from the same bytes share one tree) is equal whatever
  // the budget: a walk below it would find nothing.
  if (&left == &right) return true;
  // To the walk a false means only that equality is not settled; it then looks closer itself.
  if (budget && *budget == 0) return false;
  if (left.kind() != right.kind()) return false;
  // A missing budget stays missing, so the unlimited comparison never runs out.
  const std::optional<std::size_t> below = budget ? std::optional<std::size_t>(*budget - 1) : std::nullopt;
  switch (left.kind()) {
    // Tolerance plays no part here: 1.2 and 1.5 are unequal and get their tolerance later, in
    // compare_numbers.
    case value::Kind::Number: return numbers_equal(left, right, context.exact);
    case value::Kind::Array: {
      const Items a = left.items();
      const Items b = right.items();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!equal_to_depth(a[i], b[i], context, below)) return false;
      return true;
    }
    case value::Kind::Object: {
      const std::span<const value::Field> a = left.fields();
      const std::span<const value::Field> b = right.fields();
      // With equal counts, finding each left member on the right is enough, provided names are
      // unique within an object.
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& [name, member] = a[i];
        // Members mostly stand in the same order: try the same position before a lookup.
        const value::Node* other = value::same_text(b[i].name(), name) ? &b[i].value : right.get(name);
        if (!other || !equal_to_depth(member, *other, context, below)) return false;
      }
      return true;
    }
    case value::Kind::String: return value::same_text(left.as_string(), right.as_string());
    // The bit comparison is a quick yes for nulls and booleans; values with other bits still get
    // the full one.
    default: return left.same_bits(right) || left == right;
  }
}

}  // namespace

bool equal_within(const value::Node& left, const value::Node& right, const Context& context, std::size_t budget) {
  return equal_to_depth(left, right, context, budget);
}

bool values_equal(const value::Node& left, const value::Node& right, const Context& context) {
  return equal_to_depth(left, right, context, std::nullopt);
}

}  // namespace quorvel::comparison::structured
