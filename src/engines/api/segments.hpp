#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/tree.hpp"

// A difference's value path as steps, which of them are names an author chose, and the tree
// lookups the breaking rules make along them.
namespace quorvel::comparison::api {

// One step of a value path: a member name, an array index, or an item chosen by key=value.
struct Segment {
  enum class Kind : unsigned char { Name, Index, Selector };
  Kind kind = Kind::Name;
  std::string text;  // the member name, or the selector's key
  std::string value;  // the selector's value
  std::uint64_t index = 0;

  static Segment name(std::string text) { return Segment{Kind::Name, std::move(text), {}, 0}; }
  static Segment item(std::uint64_t index) { return Segment{Kind::Index, {}, {}, index}; }
  static Segment selector(std::string key, std::string value) {
    return Segment{Kind::Selector, std::move(key), std::move(value), 0};
  }
  bool is_name() const noexcept { return kind == Kind::Name; }
  bool is_name(std::string_view name) const noexcept { return kind == Kind::Name && text == name; }
  friend bool operator==(const Segment&, const Segment&) = default;
};
using Segments = std::vector<Segment>;

// The steps of a value path ("$" has none): ".name", a bracketed JSON string (a name), a
// bracketed unsigned number (an index) or any other bracketed text (a selector).
Segments path_segments(std::string_view path);
// A selector from a bracket's content: key and value split at the first "=" outside double
// quotes, each side decoded when it is a JSON string; without "=", an empty key.
Segment item_selector(std::string_view content);

// For each step, whether it is a name the schema's author chose (a path, a schema, a property, a
// status code...) rather than a keyword or an index. In an AsyncAPI document "headers" holds
// keywords.
std::vector<bool> name_steps(std::span<const Segment> segments, bool asyncapi);

class Lookups;

// The value the steps lead to from `tree`, or null. `lookups` finds keyed items through an index
// of each array, kept for the trees of one comparison.
const value::Node* value_at(const value::Node& tree, std::span<const Segment> segments, Lookups* lookups = nullptr);

// The value a local "$ref" chain ends at, at most eight hops from `value`; `value` itself when it
// is no reference to something in `document`.
const value::Node& resolved(const value::Node& value, const value::Node& document);

}  // namespace quorvel::comparison::api
