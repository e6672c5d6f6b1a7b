/*
 * Decides which request rule, if any, one change between two API schemas breaks. `request_rule`
 * runs its tests in a fixed order and the first match wins: a parameter's changed place, lost
 * alternatives, newly required inputs, SQL table constraints, then flipped flags. Changes in
 * GraphQL or SQL schemas stop there, while the rest go on to `constraints`, which weighs JSON
 * Schema keywords. Array items are compared through the lookups cached in the context, so a change
 * inside a list is judged by value, not by index.
 */
#include <algorithm>
#include <array>
#include <initializer_list>

#include "engines/api/rules.hpp"
#include "engines/api/internal/answers.hpp"
#include "engines/api/signatures.hpp"
#include "engines/structured/exact_numbers.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::api {

namespace {

using answers::Id;
using answers::is_bool;
using answers::no_rule;

constexpr std::array<std::string_view, 6> lower_limits = {"minimum",   "exclusiveMinimum", "minItems",
                                                          "minLength", "minContains",      "minProperties"};
constexpr std::array<std::string_view, 6> upper_limits = {"maximum",   "exclusiveMaximum", "maxItems",
                                                          "maxLength", "maxContains",      "maxProperties"};
constexpr std::array<std::string_view, 17> narrowing_keywords = {
    "if",          "not",        "enum",     "then",        "else",          "const",            "allOf",
    "format",      "pattern",    "multipleOf", "contains",  "uniqueItems",   "prefixItems",      "propertyNames",
    "dependentSchemas", "dependentRequired", "patternProperties"};
// These narrow only when their new value is the literal `false`, as in `additionalProperties:
// false`; a schema as the new value does not count here.
constexpr std::array<std::string_view, 4> closing_keywords = {"items", "additionalProperties", "unevaluatedProperties",
                                                              "unevaluatedItems"};
constexpr std::array<std::string_view, 5> member_adding_keywords = {"allOf", "prefixItems", "dependentSchemas",
                                                                    "dependentRequired", "patternProperties"};
constexpr std::array<std::string_view, 6> table_constraint_prefixes = {"CHECK",      "UNIQUE",     "PRIMARY KEY",
                                                                       "FOREIGN KEY", "CONSTRAINT", "EXCLUDE"};

template <std::size_t N>
bool listed(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// The position of the deepest step at a keyword position named one of the keywords, counted
// from 1 (so that the first `p` steps lead to its value).
std::optional<std::size_t> deepest_keyword_among(const Change& c, std::initializer_list<std::string_view> keywords) {
  // Walking from the end finds the innermost keyword. In `properties/kind/enum/0` the answer is 3
  // of 4 steps, and 3 < 4 tells the caller that the change lies inside the list.
  for (std::size_t p = c.n(); p > 0; --p) {
    const Segment& s = c.segments[p - 1];
    if (s.is_name() && !c.names[p - 1] && std::find(keywords.begin(), keywords.end(), s.text) != keywords.end())
      return p;
  }
  return std::nullopt;
}

bool result_is_non_null(const std::optional<GraphqlSignature>& signature) {
  return signature && signature->result_type.ends_with('!');
}

// An added "allOf" of one reference that the left schema already made.
bool single_value_respelled(const value::Node* left_parent, const value::Node& items) {
  if (left_parent == nullptr || !left_parent->is_object() || !items.is_array() || items.size() != 1) return false;
  const value::Node& item = items.items()[0];
  if (!item.is_object() || item.size() != 1) return false;
  const value::Node* reference = item.get("$ref");
  const value::Node* left_reference = left_parent->get("$ref");
  return reference && left_reference && *reference == *left_reference;
}

// Whether an added narrowing keyword says only what the left schema said already.
bool respelled(const Change& c, std::string_view keyword, const value::Node* left_parent) {
  if (left_parent == nullptr || !left_parent->is_object() || c.right == nullptr) return false;
  // An added `enum` that contains the former `const` still accepts the one value allowed before:
  // `const: "a"` followed by `enum: ["a", "b"]` is no narrowing.
  if (keyword == "enum") {
    const value::Node* constant = left_parent->get("const");
    if (constant == nullptr || !c.right->is_array()) return false;
    const auto items = c.right->items();
    return std::any_of(items.begin(), items.end(), [&](const value::Node& item) { return item == *constant; });
  }
  // The reverse needs an `enum` of exactly one value: going from `["a", "b"]` to `const: "a"`
  // drops `b` and still narrows.
  if (keyword == "const") {
    const value::Node* values = left_parent->get("enum");
    return values && values->is_array() && values->size() == 1 && values->items()[0] == *c.right;
  }
  if (keyword == "allOf") return single_value_respelled(left_parent, *c.right);
  return false;
}

// A new GraphQL input field that must be given, or a new SQL column that must be.
bool required_input_flag(const Change& c, RuleContext& context) {
  if (c.first_name() == "types" && c.n() == 3 && c.segments[1].is_name()) {
    // The change holds only the field's signature, so the kind of its type is read from `__kind`
    // in the right tree. That tree must still carry the members that `without_graphql_kinds`
    // removes, or this answers false.
    const std::string pointer = value::pointer_step(value::pointer_step("/types", c.segments[1].text), "__kind");
    const value::Node* kind = structured::value_at_pointer(context.right_tree, pointer);
    if (kind && kind->is_string() && kind->as_string() == "input" && c.right && c.right->is_string())
      return result_is_non_null(graphql_signature(c.right->as_string()));
    return false;
  }
  if (c.first_name() == "tables" && c.n() == 3 && c.right && c.right->is_string()) {
    std::string text(c.right->as_string());
    for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const auto holds = [&](std::string_view part) { return text.find(part) != std::string::npos; };
    // `INTEGER NOT NULL` must be supplied on insert, whereas `INTEGER NOT NULL DEFAULT 0` is not
    // flagged because the database can fill it in.
    return holds("not null") && !holds("default") && !holds("primary key") && !holds("generated");
  }
  return false;
}

Id added_inputs(const Change& c, RuleContext& context, bool flag) {
  if (c.last_name() == "required" && is_bool(c.right, true)) return "API004";
  if ((c.second_to_last_name() == "parameters" || c.last_name() == "requestBody") && c.right) {
    const value::Node& r = resolved(*c.right, context.right_tree);
    const value::Node* required = r.is_object() ? r.get("required") : nullptr;
    if (flag || (required && is_bool(required, true))) return "API004";
  } else if (flag) {
    return "API004";
  }
  // A whole list added at once has no step for a single parameter, so its items are examined here;
  // one required item is enough.
  if (c.last_name() == "parameters" && c.right && c.right->is_array() && c.right->size() > 0) {
    const auto items = c.right->items();
    if (std::any_of(items.begin(), items.end(), [&](const value::Node& item) {
          const value::Node& r = resolved(item, context.right_tree);
          return r.is_object() && is_bool(r.get("required"), true);
        }))
      return "API004";
  }
  return std::nullopt;
}

Id constraints(const Change& c, RuleContext& context) {
  const std::size_t n = c.n();
  const Segment* last = n > 0 ? &c.segments[n - 1] : nullptr;
  const bool keyword = last != nullptr && last->is_name() && !c.names[n - 1];
  const std::string_view name = last != nullptr && last->is_name() ? std::string_view(last->text) : std::string_view();
  // An added `minItems: 0` or `minLength: 0` excludes nothing, so it breaks no rule. `minimum: 0`
  // does exclude negative numbers, and `exclusiveMinimum: 0` zero as well, so these two are kept
  // out of the exception.
  const bool zero_limit = c.added() && c.right && c.right->is_number() && c.right->as_number().as_f64() == 0.0 &&
                          name != "minimum" && name != "exclusiveMinimum";
  const auto order = [&] { return compare_numbers(c.left, c.right, c.segments, context.left_tree, context.right_tree, context.exact); };
  if (keyword && listed(name, lower_limits) && !zero_limit) {
    if (c.added() || (c.changed() && order() == std::strong_ordering::greater)) return "API006";
  }
  if (keyword && listed(name, upper_limits)) {
    if (c.added() || (c.changed() && order() == std::strong_ordering::less)) return "API007";
  }
  bool narrows = false;
  if (listed(name, narrowing_keywords)) {
    if (c.added()) {
      // `name` is empty when the path has no steps or ends in an index, and no list holds an empty
      // name. So `n` is at least 1 here and `n - 1` cannot wrap.
      narrows = !respelled(c, name, c.prefix_value(context.left_tree, n - 1, context));
    } else if (c.changed()) {
      if (name == "format") return no_rule;
      narrows = true;
    }
  }
  bool new_member = false;
  if (c.added() && n >= 2) {
    // For an added `allOf/1` the parent is `allOf`, so the item narrows. Directly after
    // `properties` the same word is a property's name and is not counted.
    const Segment& parent = c.segments[n - 2];
    new_member = parent.is_name() && (n < 3 || !c.segments[n - 3].is_name("properties")) &&
                 listed(std::string_view(parent.text), member_adding_keywords);
    // `dependentRequired` goes one level deeper: in `dependentRequired/card/0` the keyword stands
    // third from the end, and the index is one more name demanded.
    new_member = new_member || (n >= 3 && c.segments[n - 3].is_name("dependentRequired") &&
                                (n < 4 || !c.segments[n - 4].is_name("properties")) && last->kind == Segment::Kind::Index);
  }
  if (listed(name, closing_keywords) && (c.added() || c.changed()) && is_bool(c.right, false)) narrows = true;
  // Must precede the keyword test, because a new member can end in an index or a freely chosen
  // name and would then be answered with `no_rule`.
  if (new_member) return "API012";
  if (!keyword) return no_rule;
  if (name == "uniqueItems") return is_bool(c.right, true) ? Id("API012") : Id(no_rule);
  return narrows ? Id("API012") : Id(no_rule);
}

}  // namespace

std::optional<std::string_view> request_rule(const Change& c, RuleContext& context) {
  const std::size_t n = c.n();
  if (c.changed() && c.last_name() == "in" &&
      std::any_of(c.segments.begin(), c.segments.end(), [](const Segment& s) { return s.is_name("parameters"); }))
    return "API001";
  // When `enum: ["a", "b"]` becomes `["b"]`, only `a` is in `gone`. An item that merely shifted
  // from index 1 to 0 is in both lists, so a change with `b` on its left breaks nothing here.
  if (const auto p = deepest_keyword_among(c, {"enum", "oneOf", "anyOf"}); p && *p < n && c.left) {
    const ItemIndex& gone =
        context.lookups.only_in(c.prefix_value(context.left_tree, *p, context), c.prefix_value(context.right_tree, *p, context));
    if (gone.holds(*c.left)) return "API003";
  }
  if (const auto p = deepest_keyword_among(c, {"required"})) {
    const ItemIndex& newly =
        context.lookups.only_in(c.prefix_value(context.right_tree, *p, context), c.prefix_value(context.left_tree, *p, context));
    // With the keyword as the last step, the added list matters only if it names something new.
    // Deeper down, the change's own value must be new to the list. A boolean `required` is no
    // array, so `newly` stays empty and later tests decide.
    if (*p == n) {
      if (c.added() && !newly.empty()) return "API004";
    } else if (c.right && newly.holds(*c.right)) {
      return "API004";
    }
  }
  if (c.added() && c.first_name() == "tables" && n == 3 && c.segments[2].is_name()) {
    const std::string_view member = c.segments[2].text;
    if (std::any_of(table_constraint_prefixes.begin(), table_constraint_prefixes.end(),
                    [&](std::string_view prefix) { return member.starts_with(prefix); }))
      return "API012";
  }
  const bool flag = required_input_flag(c, context);
  if (c.added()) {
    if (auto id = added_inputs(c, context, flag)) return id;
  }
  if (c.changed() && ((c.last_name() == "required" && is_bool(c.left, false) && is_bool(c.right, true)) ||
                      (c.last_name() == "nullable" && is_bool(c.left, true) && is_bool(c.right, false))))
    return "API005";
  // GraphQL and SQL member names are free, so a column called `pattern` must not reach tests that
  // read names as JSON Schema keywords.
  if (c.graphql_or_sql()) return std::nullopt;
  return answers::rule_of(constraints(c, context));
}

}  // namespace quorvel::comparison::api
