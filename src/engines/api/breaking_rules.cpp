/*
 * Decides which breaking-change rule, if any, one difference between two API descriptions falls
 * under. The difference becomes a Change with its path and values, and a Decision adds the parent
 * schemas and whether the place belongs to requests, responses or both. The steps then run in a
 * fixed order and the first answer wins: an empty Id passes the difference on, while no_rule ends
 * the search without a rule. The RuleContext is shared by the steps; it holds both trees, the
 * lookups and the type cache, and owns copied values that a Change may point to, so it must
 * outlive the Change.
 */
#include "engines/api/rules.hpp"

#include <algorithm>
#include <initializer_list>

#include "engines/api/internal/answers.hpp"
#include "engines/api/signatures.hpp"
#include "base/value/paths.hpp"
#include "base/value/tree_bridge.hpp"

namespace quorvel::comparison::api {

namespace {

using answers::Id;
using answers::is_bool;
using answers::no_rule;

// A difference at or below one of these keywords gets no rule, unless the path is a GraphQL or SQL
// one.
constexpr std::array<std::string_view, 8> documentation_keywords = {
    "title", "example", "default", "summary", "examples", "$comment", "description", "externalDocs"};
constexpr std::array<std::string_view, 8> http_methods = {"get",   "put",   "post",   "head",
                                                          "patch", "trace", "delete", "options"};
// An alternative with a member outside this list is not a plain type, since that member may
// restrict its values further.
constexpr std::array<std::string_view, 6> plain_alternative_members = {"type",  "enum",     "const",
                                                                       "title", "nullable", "description"};

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}
template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

bool is_documentation(std::string_view name) {
  return one_of(name, documentation_keywords) || (name.size() >= 2 && name.starts_with("x-"));
}

value::Kind kind_of(const value::Value& v) { return v.kind(); }

bool is_string_or_array(const value::Node* v) { return v && (v->is_string() || v->is_array()); }

// The head before " implements " and the interfaces after it, split at " & ".
std::pair<std::string_view, std::vector<std::string_view>> split_implements(std::string_view text) {
  constexpr std::string_view marker = " implements ";
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return {text, {}};
  std::string_view rest = text.substr(at + marker.size());
  // Drops what follows a second marker. "type A implements B & C" gives the head "type A" and the
  // names B and C.
  rest = rest.substr(0, rest.find(marker));
  std::vector<std::string_view> names;
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find(" & ", start);
    names.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 3;
  }
  return {text.substr(0, at), names};
}

// Each integer is also a number, so "number" accepts "integer", but not the other way round.
bool type_accepted(const TypeSet& types, std::string_view name) {
  return types.contains(name) || (name == "integer" && types.contains("number"));
}

bool is_only_null(const std::vector<std::string>& names) { return names.size() == 1 && names[0] == "null"; }

// The direction matters: {integer, null} against {number} leaves {null}, while {number} against
// {integer} leaves {number}.
std::vector<std::string> not_accepted(const TypeSet& these, const TypeSet& by) {
  std::vector<std::string> out;
  for (const std::string& name : these)
    if (!type_accepted(by, name)) out.push_back(name);
  return out;
}

// The types of `added` that `base` lacks: exactly {"null"}, others, or none.
enum class Widening { None, NullOnly, Other };
// Compares names literally, unlike type_accepted: adding integer to a base of {number} gives
// Other.
Widening widening(const TypeSet& base, const TypeSet& added) {
  std::vector<std::string_view> extra;
  for (const std::string& name : added)
    if (!base.contains(name)) extra.push_back(name);
  if (extra.empty()) return Widening::None;
  return extra.size() == 1 && extra[0] == "null" ? Widening::NullOnly : Widening::Other;
}

bool is_plain_type_alternative(const value::Node& alternative, const value::Node& tree, RuleContext& context) {
  if (!alternative.is_object()) return false;
  for (const value::Field& field : alternative.fields())
    if (!one_of(field.name(), plain_alternative_members)) return false;
  // An enum or const narrows the type to certain values, so comparing types would miss a change in
  // them. The null type has a single value, so nothing is lost there.
  if (!alternative.get("enum") && !alternative.get("const")) return true;
  const auto types = context.types_of(&alternative, tree);
  return types && *types == TypeSet{"null"};
}

// A nullable of true wins; otherwise the caller's own finding stands.
bool nullable_or(bool otherwise, const value::Node& schema) {
  if (schema.is_object()) {
    if (const value::Node* nullable = schema.get("nullable"); is_bool(nullable, true)) return true;
  }
  return otherwise;
}

// A value that the other side's type array does not accept, or null.
const value::Node* not_accepted_type_item(const value::Node* v, const value::Node* other, RuleContext& context) {
  if (v == nullptr || context.lookups.holds(other, *v)) return nullptr;
  // An integer is still accepted where the other array lists number, so it does not count as
  // missing.
  if (v->is_string() && v->as_string() == "integer" && other != nullptr && other->is_array()) {
    for (const value::Node& item : other->items())
      if (item.is_string() && item.as_string() == "number") return nullptr;
  }
  return v;
}

bool is_null_text(const value::Node* v) { return v && v->is_string() && v->as_string() == "null"; }

// Looks up the type named in the second path step; a missing or oddly shaped node on the way gives
// false.
bool is_input_type(const value::Node& tree, const Change& change) {
  if (change.n() < 2 || !change.segments[1].is_name()) return false;
  const value::Node* types = tree.is_object() ? tree.get("types") : nullptr;
  const value::Node* type = types && types->is_object() ? types->get(change.segments[1].text) : nullptr;
  const value::Node* kind = type && type->is_object() ? type->get("__kind") : nullptr;
  return kind && kind->is_string() && kind->as_string() == "input";
}

// The decision state of one difference: the terms every step reads.
struct Decision {
  // Both are references, so a Decision must not outlive the Change and context it was made from.
  const Change& change;
  RuleContext& context;
  // Stay null for an empty path, or where the tree has no such parent.
  const value::Node* left_parent = nullptr;
  const value::Node* right_parent = nullptr;
  // Until find_direction has run, these defaults describe a place on the request side.
  bool response_side = false;
  bool also_request = false;

  // A schema used in both directions is on the input side and the response side at once, so it is
  // not output only.
  bool input_side() const { return !response_side || also_request; }
  bool output_only() const { return response_side && !also_request; }
  bool keyword(std::string_view name) const { return has_keyword(change.segments, change.names, name); }
  // In a schema, a member is a step directly under the keyword "properties" that is itself a name.
  // A property that happens to be called "properties" is thus not taken for the keyword.
  bool member() const {
    const std::size_t n = change.n();
    return change.graphql_or_sql() || (change.parent_keyword() == "properties" && n > 0 && change.names[n - 1]);
  }
};

// Judges a change of a whole type entry. Going from "type A implements B" to "type A implements B
// & C" gives no_rule; the reverse loses C and gives API010, as does a different head.
Id kind_changes(const Decision& d) {
  const Change& c = d.change;
  if (c.first_name() != "types" || !c.changed() || c.n() != 2) return std::nullopt;
  if (!c.left || !c.right || !c.left->is_string() || !c.right->is_string()) return std::nullopt;
  const auto [left_head, left_names] = split_implements(c.left->as_string());
  const auto [right_head, right_names] = split_implements(c.right->as_string());
  const bool kept = std::all_of(left_names.begin(), left_names.end(), [&](std::string_view name) {
    return std::find(right_names.begin(), right_names.end(), name) != right_names.end();
  });
  if (left_head == right_head && kept) return no_rule;
  return "API010";
}

// Covers a removed path or method, and removals at or directly below its parameters, bodies,
// responses and content. It does not depend on the direction.
Id removed_paths(const Decision& d) {
  const Change& c = d.change;
  if (!c.removed() || c.first_name() != "paths") return std::nullopt;
  if (c.n() == 2 || (c.n() == 3 && one_of(c.last_name(), http_methods))) return "API001";
  if (one_of(c.parent_keyword(), {"content", "responses", "parameters", "requestBody"})) return "API001";
  if (one_of(c.last_keyword(), {"responses", "requestBody", "parameters"})) return "API001";
  return std::nullopt;
}

Id other_removals(const Decision& d) {
  const Change& c = d.change;
  const std::size_t n = c.n();
  if (c.removed()) {
    if (c.first_name() == "operations" && n == 2) return "API001";
    if (c.first_name() == "channels" &&
        (n == 2 || (n == 3 && one_of(c.last_name(), {"subscribe", "messages", "publish"})) ||
         (n == 4 && c.last_name() == "message") || (n == 4 && c.second_to_last_name() == "messages")))
      return "API001";
    // Reached when no operation or channel rule has matched: a lost member, item schema or
    // property list removes part of the data's shape.
    if (d.member() || c.last_keyword() == "items" || c.last_keyword() == "properties") return "API002";
  }
  if (c.changed() && n == 3 &&
      ((c.first_name() == "channels" && c.last_name() == "address") ||
       (c.first_name() == "operations" && c.last_name() == "action")))
    return "API001";
  return std::nullopt;
}

// Must run before the steps that read input_side, output_only or response_side. A shared schema
// takes its direction from the places that refer to it, other places from their own path.
void find_direction(Decision& d) {
  const Change& c = d.change;
  const auto& s = c.segments;
  std::string key;
  if (c.n() >= 3 && s[0].is_name("components") && s[1].is_name("schemas") && s[2].is_name())
    key = "#/components/schemas/" + s[2].text;
  else if (c.n() >= 2 && s[0].is_name("definitions") && s[1].is_name())
    key = "#/definitions/" + s[1].text;
  if (!key.empty()) {
    // A schema found in neither set counts as request only, one found in both as both. Found in
    // responses alone, it is output only.
    const bool in_responses = d.context.references.responses.contains(key);
    d.response_side = in_responses;
    d.also_request = d.context.references.requests.contains(key) || !in_responses;
  }
  // A webhook's request body is sent by the API to its client, so it is treated like a response.
  if ((c.first_name() == "components" && c.n() >= 2 && s[1].is_name("responses")) ||
      (c.first_name() == "webhooks" && d.keyword("requestBody")) || (c.first_name() == "paths" && d.keyword("responses")))
    d.response_side = true;
}

// The deepest alternative of an anyOf or oneOf, compared by position. Nothing is decided when
// the outer optional is empty.
std::optional<Id> alternatives(const Decision& d) {
  const Change& c = d.change;
  const auto& s = c.segments;
  // The index step, at k, of the deepest anyOf or oneOf.
  std::size_t k = c.n();
  // Searches from the end of the path, so an inner anyOf or oneOf wins over an outer one. The
  // names test passes over properties that merely have such a name.
  while (k > 1 && !(s[k - 1].kind == Segment::Kind::Index && s[k - 2].is_name() && !c.names[k - 2] &&
                    (s[k - 2].text == "anyOf" || s[k - 2].text == "oneOf")))
    --k;
  if (k <= 1) return std::nullopt;
  // Now k is the position of the index step, and also the length of the path to the array. The
  // schema that holds the array is one step shorter.
  --k;
  RuleContext& context = d.context;
  const value::Node* left_array = c.prefix_value(context.left_tree, k, context);
  const value::Node* right_array = c.prefix_value(context.right_tree, k, context);
  const auto item = [&](const value::Node* array) -> const value::Node* {
    if (array == nullptr || !array->is_array() || s[k].index >= array->size()) return nullptr;
    return array->at(static_cast<std::size_t>(s[k].index));
  };
  const value::Node* x = item(left_array);
  const value::Node* y = item(right_array);
  // Two plain alternatives at one position with equal types differ in nothing that affects
  // accepted values, such as a description.
  if (x && y && is_plain_type_alternative(*x, context.left_tree, context) &&
      is_plain_type_alternative(*y, context.right_tree, context) &&
      context.types_of(x, context.left_tree) == context.types_of(y, context.right_tree))
    return Id(no_rule);
  // The search covers the whole opposite array, so an alternative that only moved is neither lost
  // nor added.
  const bool lost = x && !context.lookups.holds(right_array, *x);
  const bool added = y && !context.lookups.holds(left_array, *y);
  // Goes on only if an alternative here still exists on the other side, which means positions have
  // shifted. A pure addition, removal or replacement is left to later steps.
  if ((!x || lost) && (!y || added)) return std::nullopt;
  // A client may now receive the new alternative, so its types are compared with those the whole
  // left schema allowed.
  if (added && d.response_side) {
    const auto lt = context.types_of(c.prefix_value(context.left_tree, k - 1, context), context.left_tree);
    const auto rt = context.types_of(y, context.right_tree);
    if (lt && rt) {
      switch (widening(*lt, *rt)) {
        case Widening::NullOnly: return Id("API011");
        case Widening::Other: return Id("API009");
        case Widening::None: break;
      }
    }
  }
  if (d.output_only()) return Id(no_rule);
  // On the request side, going from [A, B] to [B] gives API003 at position 0, where A is lost, if
  // A and B are not plain alternatives of equal types. Position 1 gives no_rule because B is still
  // there.
  return lost ? Id("API003") : Id(no_rule);
}

// Looks for what a client reading the response could trip over: values that may now be absent or
// null, new types, and removed parts. An empty answer lets the general steps go on.
Id response_rules(const Decision& d) {
  const Change& c = d.change;
  RuleContext& context = d.context;
  const std::size_t n = c.n();
  // Finds the nearest "required" keyword, with k as the length of the path up to and including it.
  // Outer ones are not looked at.
  for (std::size_t k = n; k > 0; --k) {
    if (!c.segments[k - 1].is_name("required") || c.names[k - 1]) continue;
    const ItemIndex& gone =
        context.lookups.only_in(c.prefix_value(context.left_tree, k, context), c.prefix_value(context.right_tree, k, context));
    if (k == n && c.removed() && !gone.empty()) return "API011";
    // Tests the left name against the whole right list. For ["a", "b"] becoming ["b"], position 0
    // reports the loss of "a", while "b" at position 1 has merely moved.
    if (k < n && c.left && gone.holds(*c.left)) return "API011";
    break;
  }
  const auto left_parent_types = context.types_of(d.left_parent, context.left_tree);
  const bool left_nullness = left_parent_types && left_parent_types->contains("null");
  // If the left type list already allowed null, clients could receive it before and nothing new
  // appears.
  if (c.last_name() == "nullable" && is_bool(c.right, true) && (c.added() || is_bool(c.left, false)) && !left_nullness)
    return "API011";
  // Here "required" is a boolean, not a list: going from true to false means the value may now be
  // left out.
  if (c.changed() && c.last_name() == "required" && is_bool(c.left, true) && is_bool(c.right, false)) return "API011";
  if (c.added() && (c.last_name() == "anyOf" || c.last_name() == "oneOf") && c.right && c.right->is_array()) {
    const auto items = c.right->items();
    const bool null_alternative = std::any_of(items.begin(), items.end(), [&](const value::Node& item) {
      const auto types = context.types_of(&item, context.right_tree);
      return types && types->contains("null");
    });
    // A null alternative is news only if the old schema admitted null neither through its types
    // nor through nullable.
    if (null_alternative && !(d.left_parent && nullable_or(left_nullness, *d.left_parent))) return "API011";
  }
  // Handles the added alternatives that the alternatives step leaves undecided. Two steps back
  // from the index is the schema that holds the array.
  if (c.added() && n >= 2 && c.segments[n - 1].kind == Segment::Kind::Index &&
      (c.second_to_last_name() == "anyOf" || c.second_to_last_name() == "oneOf")) {
    const auto lt = context.types_of(c.prefix_value(context.left_tree, n - 2, context), context.left_tree);
    const auto rt = context.types_of(c.right, context.right_tree);
    if (!lt || !rt) return no_rule;
    switch (widening(*lt, *rt)) {
      case Widening::NullOnly: return "API011";
      case Widening::Other: return "API009";
      case Widening::None: return no_rule;
    }
  }
  if (c.removed() && (c.first_name() == "paths" || c.first_name() == "components")) {
    // Three steps from the end is the keyword in a path such as content, media type, schema.
    const bool response_schema = c.last_keyword() == "schema" && n >= 3 &&
                                 (c.segments[n - 3].is_name("responses") || c.segments[n - 3].is_name("content"));
    if (c.parent_keyword() == "headers" || c.last_keyword() == "headers" || c.last_keyword() == "content" ||
        response_schema || (c.parent_keyword() == "allOf" && c.segments[n - 1].kind == Segment::Kind::Index))
      return "API002";
  }
  return std::nullopt;
}

Id accepted_types(const Decision& d) {
  const Change& c = d.change;
  RuleContext& context = d.context;
  const auto has_alternatives = [](const value::Node* parent) {
    return parent && parent->is_object() && (parent->get("anyOf") || parent->get("oneOf"));
  };
  if (c.last_keyword() == "type" && (c.added() || c.removed())) {
    // Replacing type with anyOf gives two differences. This one is dropped, and the added or
    // removed anyOf is judged below with the types of both whole schemas.
    if (has_alternatives(d.left_parent) || has_alternatives(d.right_parent)) return no_rule;
    return std::nullopt;
  }
  const bool applies = (c.last_keyword() == "type" && c.changed() && is_string_or_array(c.left) && is_string_or_array(c.right)) ||
                       ((c.last_keyword() == "anyOf" || c.last_keyword() == "oneOf") && (c.added() || c.removed()));
  if (!applies) return std::nullopt;
  const auto lt = context.types_of(d.left_parent, context.left_tree);
  const auto rt = context.types_of(d.right_parent, context.right_tree);
  if (!lt || !rt) return std::nullopt;
  // A response breaks on types it may newly send, a request on types it no longer takes. From
  // integer to number, widened is {number} and gives API009 in a response, while narrowed is empty
  // and gives no_rule in a request.
  const auto widened = not_accepted(*rt, *lt);
  const auto narrowed = not_accepted(*lt, *rt);
  // Comes first, so for a schema used both ways the new response types decide before the lost
  // request types.
  if (d.response_side && !widened.empty()) return is_only_null(widened) ? "API011" : "API009";
  if (narrowed.empty() || d.output_only()) return no_rule;
  return is_only_null(narrowed) ? "API005" : "API009";
}

// Judges a single entry of a type array against the whole array on the other side. In a request,
// ["null", "string"] becoming ["string"] gives API005 at position 0 for the lost null and no_rule
// at position 1, where "string" has only moved.
Id type_array_items(const Decision& d) {
  const Change& c = d.change;
  RuleContext& context = d.context;
  const std::size_t n = c.n();
  if (n < 2 || !c.segments[n - 2].is_name("type") || c.segments[n - 1].kind != Segment::Kind::Index) return std::nullopt;
  const value::Node* left_array = c.prefix_value(context.left_tree, n - 1, context);
  const value::Node* right_array = c.prefix_value(context.right_tree, n - 1, context);
  const value::Node* added = not_accepted_type_item(c.right, left_array, context);
  const value::Node* lost = not_accepted_type_item(c.left, right_array, context);
  if (d.response_side && added) return is_null_text(added) ? "API011" : "API009";
  if (d.output_only() || !lost) return no_rule;
  return is_null_text(lost) ? "API005" : "API009";
}

// Reports a limit only when it becomes stricter for input. It compares the effective bounds of
// both parent schemas, not just the keyword that differs, since the inclusive and exclusive
// keywords work together.
Id numeric_bounds(const Decision& d) {
  const Change& c = d.change;
  const std::string_view keyword = c.last_keyword();
  const bool lower = keyword == "minimum" || keyword == "exclusiveMinimum";
  const bool upper = keyword == "maximum" || keyword == "exclusiveMaximum";
  if (!lower && !upper) return std::nullopt;
  if (!d.left_parent || !d.right_parent || !d.left_parent->is_object() || !d.right_parent->is_object()) return std::nullopt;
  const LimitKeys& keys = lower ? lower_limit : upper_limit;
  if (keyword == keys.base) {
    const value::Node* l = d.left_parent->get(keys.exclusive);
    const value::Node* r = d.right_parent->get(keys.exclusive);
    // The exclusive keyword differs too and has a difference of its own, so the base keyword is
    // not judged as well.
    if ((l == nullptr) != (r == nullptr) || (l && !(*l == *r))) return no_rule;
  }
  const Bound a = effective_bound(keys, *d.left_parent);
  const Bound b = effective_bound(keys, *d.right_parent);
  if (b.kind == BoundKind::None) return no_rule;
  // A limit where there was none is stricter whatever its value.
  bool stricter = a.kind == BoundKind::None;
  if (!stricter) {
    // Numbers can be equal as doubles and still differ, as 9007199254740992 and 9007199254740993
    // do. Such a change goes to the exact comparison; without an order from it there is no rule.
    if (a.value == b.value && a.kind == b.kind && c.changed()) {
      // If the keyword's own values differ as doubles while the effective bounds agree, another
      // limit governs the schema and this change has no effect.
      if (!c.left || !c.right || !c.left->is_number() || !c.right->is_number() ||
          c.left->as_number().as_f64() != c.right->as_number().as_f64())
        return no_rule;
      const auto order = compare_numbers(c.left, c.right, c.segments, d.context.left_tree, d.context.right_tree, d.context.exact);
      if (!order) return no_rule;
      stricter = lower ? *order == std::strong_ordering::greater : *order == std::strong_ordering::less;
    } else if (a.value != b.value) {
      // A minimum going from 1 to 5 is stricter, as is a maximum going from 10 to 5.
      stricter = lower ? b.value > a.value : b.value < a.value;
    } else {
      // At equal values, an exclusive limit of 5 refuses the 5 that an inclusive one accepted.
      stricter = b.kind == BoundKind::Exclusive && a.kind == BoundKind::Inclusive;
    }
  }
  if (!stricter || !d.input_side()) return no_rule;
  return lower ? "API006" : "API007";
}

std::string_view text_of(const value::Node* v) { return v && v->is_string() ? v->as_string() : std::string_view(); }

// Takes the GraphQL and SQL changes that no earlier step has decided. They give API010 unless both
// sides are strings and the signature check finds them compatible.
Id signatures(const Decision& d) {
  const Change& c = d.change;
  if (!c.changed() || !c.graphql_or_sql()) return std::nullopt;
  bool both_input = false;
  bool neither_input = false;
  // Only a member of a type, three steps deep, has an input or output kind. If the type is an
  // input on one side alone, both flags stay false.
  if (c.first_name() == "types" && c.n() == 3) {
    const bool left_input = is_input_type(d.context.left_tree, c);
    const bool right_input = is_input_type(d.context.right_tree, c);
    both_input = left_input && right_input;
    neither_input = !left_input && !right_input;
  }
  if (c.left && c.right && c.left->is_string() && c.right->is_string() &&
      graphql_change_is_compatible(text_of(c.left), text_of(c.right), both_input, neither_input))
    return no_rule;
  return "API010";
}

}  // namespace

std::string_view rule_title(std::string_view id) {
  for (const Rule& rule : rules)
    if (rule.id == id) return rule.title;
  // An unknown id serves as its own title; the result then points to the caller's characters.
  return id;
}

// One document with an "asyncapi" member is enough to have the path steps of both read that way.
RuleContext::RuleContext(const value::Node& left, const value::Node& right, const structured::ExactNumbers& numbers,
                         const ReferenceSets& reference_sets)
    : left_tree(left),
      right_tree(right),
      exact(numbers),
      references(reference_sets),
      asyncapi((left.is_object() && left.get("asyncapi")) || (right.is_object() && right.get("asyncapi"))) {}

// Results are kept in types_, which the steps share, as several of them ask for the types of the
// same schema.
std::optional<TypeSet> RuleContext::types_of(const value::Node* schema, const value::Node& document) {
  if (schema == nullptr) return std::nullopt;
  return schema_types(*schema, document, 0, &types_);
}

const value::Node* RuleContext::value_node(const std::optional<value::Value>& v, const value::Node& tree, const Segments& at) {
  if (!v) return nullptr;
  // Prefers the node already in the tree. If the path leads nowhere or to another kind of value,
  // the context makes and owns a copy, so the pointer lasts beyond this call.
  if (const value::Node* found = value_at(tree, at, &lookups); found && found->kind() == kind_of(*v)) return found;
  copies_.push_back(value::from_value(*v));
  return &copies_.back().root();
}

// An index or a position past the end gives an empty view, so callers can compare names without
// checking the path length.
std::string_view Change::name_at(std::size_t position) const noexcept {
  return position < n() && segments[position].is_name() ? std::string_view(segments[position].text) : std::string_view();
}

// Gives an empty view when the last step is a name chosen in the document: a property called
// "type" does not pass for the keyword.
std::string_view Change::last_keyword() const noexcept {
  return n() > 0 && !names[n() - 1] ? last_name() : std::string_view();
}

std::string_view Change::parent_keyword() const noexcept {
  return n() >= 2 && !names[n() - 2] ? second_to_last_name() : std::string_view();
}

// Follows the first k steps of the left path in whichever tree is given; a k beyond the path is
// cut to its length.
const value::Node* Change::prefix_value(const value::Node& tree, std::size_t k, RuleContext& context) const {
  return value_at(tree, std::span<const Segment>(segments).first(std::min(k, n())), &context.lookups);
}

Change read_change(const domain::StructuredDifference& difference, RuleContext& context) {
  Change change;
  change.type = difference.difference_type;
  change.segments = path_segments(difference.path);
  change.names = name_steps(change.segments, context.asyncapi);
  if (difference.right_path) change.right_segments = path_segments(*difference.right_path);
  change.left = context.value_node(difference.left_value, context.left_tree, change.segments);
  // An item may sit at another place on the right, so its own path is used when the difference has
  // one.
  change.right = context.value_node(difference.right_value, context.right_tree,
                                    change.right_segments ? *change.right_segments : change.segments);
  return change;
}

std::optional<std::string_view> breaking_rule(const domain::StructuredDifference& difference, RuleContext& context) {
  return breaking_rule(read_change(difference, context), context);
}

// The order of the steps is part of the result: the general rules near the end rely on the earlier
// ones having taken out the special cases.
std::optional<std::string_view> breaking_rule(const Change& c, RuleContext& context) {
  Decision d{c, context};
  const std::size_t n = c.n();
  if (n > 0) {
    d.left_parent = c.prefix_value(context.left_tree, n - 1, context);
    d.right_parent = c.prefix_value(context.right_tree, n - 1, context);
  }
  if (auto id = kind_changes(d)) return answers::rule_of(id);
  if (c.first_name() == "tables" && c.last_name() == "(table options)") return std::nullopt;
  if (!c.graphql_or_sql()) {
    // Keywords alone count, so a property named "description" is still judged. This comes before
    // the removal steps, so that a dropped example is not reported.
    for (std::size_t i = 0; i < n; ++i)
      if (!c.names[i] && c.segments[i].is_name() && is_documentation(c.segments[i].text)) return std::nullopt;
  }
  if (auto id = removed_paths(d)) return answers::rule_of(id);
  if (auto id = other_removals(d)) return answers::rule_of(id);
  // The steps above do not read the direction; those below do.
  find_direction(d);
  if (auto decided = alternatives(d)) return answers::rule_of(*decided);
  if (d.response_side) {
    if (auto id = response_rules(d)) return answers::rule_of(id);
  }
  if (auto id = accepted_types(d)) return answers::rule_of(id);
  if (auto id = type_array_items(d)) return answers::rule_of(id);
  if (auto id = numeric_bounds(d)) return answers::rule_of(id);
  bool skip_inputs = d.output_only();
  if (c.removed() && c.last_name() == "nullable") {
    const auto right_types = context.types_of(d.right_parent, context.right_tree);
    // Null is still allowed by the right schema's types, for example when nullable gave way to a
    // "null" entry in the type list.
    if (right_types && right_types->contains("null")) return std::nullopt;
    if (is_bool(c.left, true)) {
      if (d.input_side()) return "API005";
      skip_inputs = true;
    }
  }
  // Request rules do not apply to a schema that is only sent to clients.
  if (!skip_inputs) {
    if (auto id = request_rule(c, context)) return id;
  }
  if ((c.added() || c.changed()) && !c.graphql_or_sql() && d.keyword("security")) return "API008";
  if (c.type == domain::DifferenceType::TypeChanged && (d.keyword("properties") || c.graphql_or_sql())) return "API009";
  // Type changes whose types could be worked out on both sides were decided in accepted_types;
  // those left over are reported without weighing their direction.
  if (c.changed() && one_of(c.last_keyword(), {"format", "type", "$ref"})) return "API009";
  if (auto id = signatures(d)) return answers::rule_of(id);
  return std::nullopt;
}

}  // namespace quorvel::comparison::api
