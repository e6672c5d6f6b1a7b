/*
 * Works out what a schema accepts and how numbers compare, as the building blocks of compatibility
 * rules. Type reading is a recursion: schema_types follows references, checks the depth and the
 * memo, and hands the schema to resolved_types, which goes back through alternatives_types for
 * each alternative one level deeper. Bounds are read straight from the schema's own keywords,
 * without following references. Number comparison looks both sides up by path and compares decimal
 * text, not doubles. Apart from the caller's memo, no state is kept between calls.
 */
#include "engines/api/schema_types.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/value/number_text.hpp"

namespace quorvel::comparison::api {

namespace {

// Depths 0 to 8 are read. The limit also ends schemas whose alternatives lead back to themselves,
// since each round goes one level deeper.
constexpr std::size_t type_depth_limit = 8;

// One alternative of unknown types makes the whole union unknown, because a partial set would look
// complete. An empty list gives an empty set, not none.
std::optional<TypeSet> alternatives_types(const value::Node& alternatives, const value::Node& document, std::size_t depth,
                                          TypeMemo* memo) {
  TypeSet all;
  for (const value::Node& item : alternatives.items()) {
    auto types = schema_types(item, document, depth + 1, memo);
    if (!types) return std::nullopt;
    all.merge(*types);
  }
  return all;
}

// The first keyword that applies decides. A present "type" is final: when it is neither a string
// nor an array the answer is none, and the alternatives aren't tried.
std::optional<TypeSet> resolved_types(const value::Node& s, const value::Node& document, std::size_t depth, TypeMemo* memo) {
  if (const value::Node* type = s.get("type")) {
    TypeSet types;
    if (type->is_string()) {
      types.emplace(type->as_string());
    } else if (type->is_array()) {
      for (const value::Node& item : type->items())
        if (item.is_string()) types.emplace(item.as_string());
    } else {
      return std::nullopt;
    }
    // Only reached with a usable "type", so "nullable" alone adds nothing.
    if (const value::Node* nullable = s.get("nullable"); nullable && nullable->is_bool() && nullable->as_bool())
      types.emplace("null");
    return types;
  }
  // An "anyOf" that is no array is passed over, and "oneOf" gets its turn; when both are arrays,
  // "oneOf" is ignored.
  for (const std::string_view key : {"anyOf", "oneOf"}) {
    if (const value::Node* alternatives = s.get(key); alternatives && alternatives->is_array())
      return alternatives_types(*alternatives, document, depth, memo);
  }
  if (const value::Node* constant = s.get("const"); constant && constant->is_null()) return TypeSet{"null"};
  // The size check matters: all_of is true for an empty range, so an empty enum would otherwise
  // read as {"null"}.
  if (const value::Node* values = s.get("enum"); values && values->is_array() && values->size() > 0) {
    const auto items = values->items();
    if (std::all_of(items.begin(), items.end(), [](const value::Node& item) { return item.is_null(); }))
      return TypeSet{"null"};
  }
  return std::nullopt;
}

// The integer bound of a value rounded inward, for a lower or upper bound, exclusive or not.
double integer_bound(double value, bool lower, bool exclusive) {
  // Floor plus one, not ceil, for the exclusive case: above 5 must give 6, where ceil would leave
  // 5. Above 1.5 gives 2 either way.
  if (lower) return exclusive ? std::floor(value) + 1 : std::ceil(value);
  return exclusive ? std::ceil(value) - 1 : std::floor(value);
}

// Whether each number the schema admits is an integer. "null" may stand beside it, since a numeric
// bound doesn't concern null. "number" counts only with an int32 or int64 format, and a schema
// without a type name gives false whatever its format.
bool integer_domain(const value::Node& schema) {
  std::vector<std::string_view> types;
  if (const value::Node* type = schema.get("type")) {
    if (type->is_string()) {
      types.push_back(type->as_string());
    } else if (type->is_array()) {
      for (const value::Node& item : type->items())
        if (item.is_string()) types.push_back(item.as_string());
    }
  }
  if (types.empty()) return false;
  const auto holds = [&](std::string_view name) { return std::find(types.begin(), types.end(), name) != types.end(); };
  const auto only = [&](std::initializer_list<std::string_view> allowed) {
    return std::all_of(types.begin(), types.end(), [&](std::string_view name) {
      return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    });
  };
  if (holds("integer") && only({"integer", "null"})) return true;
  const value::Node* format = schema.get("format");
  const bool integer_format = format && format->is_string() && (format->as_string() == "int32" || format->as_string() == "int64");
  return integer_format && (holds("integer") || holds("number")) && only({"integer", "number", "null"});
}

}  // namespace

std::optional<TypeSet> schema_types(const value::Node& schema, const value::Node& document, std::size_t depth,
                                    TypeMemo* memo) {
  if (depth > type_depth_limit) return std::nullopt;
  const value::Node& s = resolved(schema, document);
  if (!s.is_object()) return std::nullopt;
  if (memo == nullptr) return resolved_types(s, document, depth, nullptr);
  // The key uses the address of the schema after references, so many references to one definition
  // share an entry. Depth belongs to it because the same schema can be known near the top and none
  // close to the limit. The addresses hold only while both trees stay alive and in place.
  const auto key = std::tuple{&s, &document, depth};
  if (const auto known = memo->find(key); known != memo->end()) return known->second;
  auto types = resolved_types(s, document, depth, memo);
  memo->emplace(key, types);
  return types;
}

Bound effective_bound(const LimitKeys& keys, const value::Node& schema) {
  const value::Node* base = schema.get(keys.base);
  const value::Node* exclusive = schema.get(keys.exclusive);
  // The exclusive keyword has two forms: a boolean changes the base bound, as in minimum 5 with
  // true, while a number is a bound of its own and is read further down.
  const bool exclusive_flag = exclusive && exclusive->is_bool() && exclusive->as_bool();
  const bool integers = integer_domain(schema);
  Bound from_base;
  if (base && base->is_number()) {
    const double o = base->as_number().as_f64();
    from_base = integers ? Bound{BoundKind::Inclusive, integer_bound(o, keys.lower, exclusive_flag)}
                         : Bound{exclusive_flag ? BoundKind::Exclusive : BoundKind::Inclusive, o};
  }
  Bound from_exclusive;
  if (exclusive && exclusive->is_number()) {
    const double l = exclusive->as_number().as_f64();
    from_exclusive = integers ? Bound{BoundKind::Inclusive, integer_bound(l, keys.lower, true)} : Bound{BoundKind::Exclusive, l};
  }
  if (from_base.kind == BoundKind::None) return from_exclusive;
  if (from_exclusive.kind == BoundKind::None) return from_base;
  if (from_base.value != from_exclusive.value) {
    // For a lower bound the larger value is tighter, for an upper bound the smaller one: minimum 7
    // with exclusiveMinimum 5 stays at 7, inclusive.
    const bool exclusive_tighter = keys.lower ? from_exclusive.value > from_base.value : from_exclusive.value < from_base.value;
    return exclusive_tighter ? from_exclusive : from_base;
  }
  // At equal values the exclusive bound is tighter, as it also shuts out the value itself.
  return from_exclusive.kind == BoundKind::Exclusive ? from_exclusive : from_base;
}

std::optional<std::string> number_text(const value::Node& tree, const Segments& segments,
                                       const structured::ExactNumbers& exact, const value::Node* value) {
  const value::Node* node = api::value_at(tree, segments);
  // The given value stands in only when the path finds nothing; a node at the path that is no
  // number gives none.
  if (node == nullptr) node = value;
  if (node == nullptr || !node->is_number()) return std::nullopt;
  return structured::number_spelling(*node, exact);
}

std::optional<std::strong_ordering> compare_numbers(const value::Node* left_value, const value::Node* right_value,
                                                    const Segments& segments, const value::Node& left_tree,
                                                    const value::Node& right_tree, const structured::ExactNumbers& exact) {
  const auto right = number_text(right_tree, segments, exact, right_value);
  if (!right) return std::nullopt;
  const auto left = number_text(left_tree, segments, exact, left_value);
  if (!left) return std::nullopt;
  // Right comes first, so "greater" means the number grew from left to right.
  return value::compare_decimals(*right, *left);
}

bool has_keyword(const Segments& segments, const std::vector<bool>& names, std::string_view keyword) {
  // Names the author chose are skipped, so a property called "minimum" under "properties" isn't
  // taken for the keyword.
  for (std::size_t i = 0; i < segments.size() && i < names.size(); ++i)
    if (!names[i] && segments[i].is_name(keyword)) return true;
  return false;
}

domain::StructuredDifference review_warning(std::string sentence) {
  domain::StructuredDifference warning;
  warning.path = "$";
  warning.difference_type = domain::DifferenceType::Warning;
  warning.description = std::move(sentence);
  warning.severity = domain::DifferenceSeverity::Material;
  warning.compatibility = domain::Compatibility::Review;
  return warning;
}

}  // namespace quorvel::comparison::api
