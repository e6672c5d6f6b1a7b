/*
 * Writes structured difference records as a value tree or straight to indented JSON text, and
 * reads them back from a tree. The two writers must agree on keys, key order and the handling of
 * unset fields, so a change to one has to be made in the other. Both list readers and the
 * single-item reader share one helper for everything except the left and right values. Those are
 * filled in afterwards, by copy or by move, depending on whether the caller gives up the tree.
 */
#include "formats/domain/structured_difference.hpp"

#include "formats/domain/record_arrays.hpp"
#include "formats/domain/record_reading.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::domain {

using value::Value;

namespace {

// Each pair becomes an inner array with the left index first: the pairs (0, 2) and (1, 0) are
// written as [[0,2],[1,0]].
Value matched_items_value(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
  value::Array items;
  items.reserve(pairs.size());
  for (const auto& [left, right] : pairs) items.emplace_back(value::Array{Value(left), Value(right)});
  return Value(std::move(items));
}

}  // namespace

// Unset fields are handled in two ways. The side values and side types are written as null, while
// the fields from displayPath onwards are left out. A record with no optional field set therefore
// has nine keys, and a full one has fourteen.
Value to_value(const StructuredDifference& d) {
  RecordWriter w;
  w.put("id", Value(d.id))
      .put("path", Value(d.path))
      .put("differenceType", Value(spelling(d.difference_type)))
      .put_or_null("leftValue", d.left_value)
      .put_or_null("rightValue", d.right_value)
      .put_or_null("leftType", d.left_type)
      .put_or_null("rightType", d.right_type)
      .put("severity", Value(spelling(d.severity)))
      .put("description", Value(d.description))
      .put_if_set("displayPath", d.display_path)
      .put_if_set("rightPath", d.right_path)
      .put_if_set("ruleId", d.rule_id);
  // These two need converting before they can be stored, so they are tested by hand instead of
  // going through put_if_set. They come last to keep the key order.
  if (d.compatibility) w.put("compatibility", Value(spelling(*d.compatibility)));
  if (d.matched_items) w.put("matchedItems", matched_items_value(*d.matched_items));
  return w.done();
}

Value to_value(const std::vector<StructuredDifference>& differences) { return array_of(differences); }

// The members must appear in the same order and under the same conditions as in to_value, or the
// text would no longer match the printed tree.
void append_pretty_json(std::string& out, const StructuredDifference& d, std::size_t depth) {
  value::PrettyObject w(out, depth);
  w.number("id", value::Number::from_u64(d.id));
  w.text("path", d.path);
  w.text("differenceType", spelling(d.difference_type));
  for (const auto& [key, side] : {std::pair{"leftValue", &d.left_value}, std::pair{"rightValue", &d.right_value}}) {
    // An unset side still gets its key, with null as the value.
    if (*side) w.value(key, **side);
    else w.null(key);
  }
  for (const auto& [key, type] : {std::pair{"leftType", &d.left_type}, std::pair{"rightType", &d.right_type}}) {
    if (*type) w.text(key, **type);
    else w.null(key);
  }
  w.text("severity", spelling(d.severity));
  w.text("description", d.description);
  for (const auto& [key, text] : {std::pair{"displayPath", &d.display_path}, std::pair{"rightPath", &d.right_path},
                                  std::pair{"ruleId", &d.rule_id}}) {
    // Unlike the sides above, an unset text here leaves no key behind.
    if (*text) w.text(key, **text);
  }
  if (d.compatibility) w.text("compatibility", spelling(*d.compatibility));
  if (d.matched_items) {
    // A list that is set but empty still writes the member, as an empty array, and only an unset
    // list leaves it out. Each inner array is closed before the next item of the outer one begins.
    value::PrettyArray items(out, w.member("matchedItems"));
    for (const auto& [left, right] : *d.matched_items) {
      value::PrettyArray pair(out, items.item());
      // The call makes room for the next element, and the number is then appended directly to the
      // same output string.
      pair.item();
      value::append_json_number(out, value::Number::from_u64(left));
      pair.item();
      value::append_json_number(out, value::Number::from_u64(right));
      pair.close();
    }
    items.close();
  }
  w.close();
}

namespace {

constexpr std::string_view record_name = "structured difference";

// The size is checked before either element is touched, so [1] and [1,2,3] are refused without
// indexing past the end. The first index is taken as left and the second as right, matching the
// order in which they are written.
Read<std::pair<std::uint64_t, std::uint64_t>> read_matched_pair(const Value& v) {
  const value::Array* pair = v.if_array();
  if (pair == nullptr || pair->size() != 2) {
    return std::unexpected(read_error("each item of matchedItems must be an array of two indices"));
  }
  auto left = read_u64((*pair)[0], "a left index of matchedItems");
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = read_u64((*pair)[1], "a right index of matchedItems");
  if (!right) return std::unexpected(std::move(right.error()));
  return std::pair{*left, *right};
}

// Reads an enum member through the given lookup function. A missing member and one that is not a
// string give the same error, while a string the lookup does not know is quoted in the message.
template <typename E>
Read<E> read_spelling(const RecordReader& r, std::string_view key, std::optional<E> (*from_spelling)(std::string_view)) {
  const Value* v = r.find(key);
  const std::string* text = v ? v->if_string() : nullptr;
  if (text == nullptr) return std::unexpected(r.member_error(key, "must be a string"));
  if (auto variant = from_spelling(*text)) return *variant;
  return std::unexpected(r.member_error(key, "has the unknown spelling \"" + *text + "\""));
}

// Missing and null both become absent, so a side that was set to a null value comes back as unset.
// Any other value is copied.
std::optional<Value> value_or_absent(const Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  return *v;
}

// Reads every field but the two side values, which the callers copy or move themselves.
Read<StructuredDifference> read_without_values(const RecordReader& r) {
  // Presence is checked for all required keys before any is read, so a missing key is reported
  // ahead of a malformed one: with a bad id and no path, the error names path. A key that is
  // present but null passes this loop and is left to the typed reads below.
  for (std::string_view key : {"id", "path", "differenceType", "severity", "description"}) {
    if (r.find(key) == nullptr) return std::unexpected(r.missing(key));
  }
  StructuredDifference d;
  auto id = r.required_u64("id");
  if (!id) return std::unexpected(std::move(id.error()));
  d.id = *id;
  auto path = r.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  d.path = std::move(*path);
  auto type = read_spelling<DifferenceType>(r, "differenceType", difference_type_from_spelling);
  if (!type) return std::unexpected(std::move(type.error()));
  d.difference_type = *type;
  auto severity = read_spelling<DifferenceSeverity>(r, "severity", difference_severity_from_spelling);
  if (!severity) return std::unexpected(std::move(severity.error()));
  d.severity = *severity;
  auto description = r.required_string("description");
  if (!description) return std::unexpected(std::move(description.error()));
  d.description = std::move(*description);

  for (auto [key, field] : {std::pair{"leftType", &d.left_type}, std::pair{"rightType", &d.right_type},
                            std::pair{"displayPath", &d.display_path}, std::pair{"rightPath", &d.right_path},
                            std::pair{"ruleId", &d.rule_id}}) {
    // A missing or null text leaves the field unset, but a value of another type, such as true for
    // leftType, fails the record.
    auto text = r.optional_string(key);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  // A null counts as not set here, so read_spelling is reached only when there is a real value to
  // check.
  if (r.find_set("compatibility") != nullptr) {
    auto compatibility = read_spelling<Compatibility>(r, "compatibility", compatibility_from_spelling);
    if (!compatibility) return std::unexpected(std::move(compatibility.error()));
    d.compatibility = *compatibility;
  }
  if (const Value* items = r.find_set("matchedItems")) {
    auto pairs = r.read_list<std::pair<std::uint64_t, std::uint64_t>>(*items, "matchedItems", read_matched_pair);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    d.matched_items = std::move(*pairs);
  }
  return d;
}

}  // namespace

// Copies the side values, so the given tree stays intact and may be read again.
Read<StructuredDifference> read_structured_difference(const Value& item) {
  auto r = RecordReader::of(item, record_name);
  if (!r) return std::unexpected(std::move(r.error()));
  auto d = read_without_values(*r);
  if (!d) return std::unexpected(std::move(d.error()));
  d->left_value = value_or_absent(r->find("leftValue"));
  d->right_value = value_or_absent(r->find("rightValue"));
  return d;
}

Read<std::vector<StructuredDifference>> read_structured_differences(const Value& differences) {
  const value::Array* items = differences.if_array();
  if (items == nullptr) return std::unexpected(read_error("the structured differences must be an array"));
  std::vector<StructuredDifference> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto d = read_structured_difference(item);
    if (!d) return std::unexpected(std::move(d.error()));
    out.push_back(std::move(*d));
  }
  return out;
}

// Moves each side value out of the tree as its item is read. If a later item is malformed, the
// call fails, but the earlier items have already lost their values, so the tree must not be used
// afterwards in either case.
Read<std::vector<StructuredDifference>> read_structured_differences(Value&& differences) {
  value::Array* items = differences.if_array();
  if (items == nullptr) return std::unexpected(read_error("the structured differences must be an array"));
  std::vector<StructuredDifference> out;
  out.reserve(items->size());
  for (Value& item : *items) {
    auto r = RecordReader::of(item, record_name);
    if (!r) return std::unexpected(std::move(r.error()));
    auto d = read_without_values(*r);
    if (!d) return std::unexpected(std::move(d.error()));
    for (auto [key, field] : {std::pair{"leftValue", &d->left_value}, std::pair{"rightValue", &d->right_value}}) {
      // The values are taken only after the rest of the item has been read successfully. A missing
      // or null side leaves the field unset, the same outcome as value_or_absent gives in the
      // copying reader.
      Value* v = item.get(key);
      if (v != nullptr && !v->is_null()) *field = std::move(*v);
    }
    out.push_back(std::move(*d));
  }
  return out;
}

}  // namespace quorvel::domain
