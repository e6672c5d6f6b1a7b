/*
 * Converts arena trees to heap `Value` trees and back, collects the spellings of numbers, and
 * rewrites a document whose objects repeat a member name. Crossing to the heap and rewriting walk
 * the tree with a stack of frames, each holding a node and the index of its next child, so deep
 * nesting costs heap memory; building from a `Value` and gathering spellings recurse instead. Both
 * stack walks settle a repeated name alike: the later value takes the earlier one's place.
 */
#include "base/value/tree_bridge.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvel::value {

namespace {

// A container comes back empty whatever the node holds; `to_value` fills it as its children are
// finished.
Value scalar(const Node& node) {
  switch (node.kind()) {
    case Kind::Boolean: return Value(node.as_bool());
    case Kind::Number: return Value(node.as_number());
    case Kind::String: return Value(std::string(node.as_string()));
    case Kind::Array: return Value::array();
    case Kind::Object: return Value::object();
    case Kind::Null: break;
  }
  return Value();
}

// `pointer` is one buffer for the whole walk: each level cuts it back to its own length before
// adding a child's step, and once more before returning, so the caller finds it unchanged. A
// spelled number that is item 0 of the member `a/b` gets the key `/a~1b/0`; one at the root gets
// the empty key.
void gather_spellings(const Node& node, std::string& pointer, SpellingTable& out) {
  if (node.is_number() && !node.spelling().empty()) out.push_back({pointer, std::string(node.spelling())});
  if (!node.is_array() && !node.is_object()) return;
  const std::size_t length = pointer.size();
  if (node.is_array()) {
    std::size_t i = 0;
    for (const Node& item : node.items()) {
      pointer.resize(length);
      pointer += '/';
      pointer += std::to_string(i++);
      gather_spellings(item, pointer, out);
    }
  } else {
    for (const Field& f : node.fields()) {
      pointer.resize(length);
      pointer += '/';
      for (const char c : f.name()) {
        if (c == '~') pointer += "~0";
        else if (c == '/') pointer += "~1";
        else pointer += c;
      }
      gather_spellings(f.value, pointer, out);
    }
  }
  pointer.resize(length);
}

// Numbers are added without a spelling, since a `Value` is read here only for its number.
void add_value(TreeBuilder& builder, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: builder.null(); return;
    case Kind::Boolean: builder.boolean(v.as_bool()); return;
    case Kind::Number: builder.number(v.as_number()); return;
    case Kind::String: builder.string(v.as_string()); return;
    case Kind::Array:
      builder.begin_array();
      for (const Value& item : v.as_array()) add_value(builder, item);
      builder.end();
      return;
    case Kind::Object:
      builder.begin_object();
      for (const auto& [name, member] : v.as_object()) {
        builder.name(name);
        add_value(builder, member);
      }
      builder.end();
      return;
  }
}

// Up to 16 members are compared pairwise, at most 120 comparisons with no allocation; longer
// objects use a set of views to avoid quadratic time.
bool repeats_a_name(std::span<const Field> fields) {
  if (fields.size() < 2) return false;
  if (fields.size() <= 16) {
    for (std::size_t i = 1; i < fields.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (fields[i].name() == fields[j].name()) return true;
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(fields.size());
  for (const Field& f : fields)
    if (!seen.insert(f.name()).second) return true;
  return false;
}

// Copies a node depth first on an explicit stack, since readers allow deep trees; in objects a
// repeated name's later value replaces the earlier one at its place.
void copy_keeping_last_values(const Node& root, TreeBuilder& builder) {
  struct Frame {
    const Node* node;
    std::size_t next = 0;
    // Position of each name in the object being built, which falls behind `next` once a name has
    // repeated.
    std::unordered_map<std::string_view, std::size_t> places{};
  };
  const auto open = [&](std::vector<Frame>& stack, const Node& node) {
    switch (node.kind()) {
      case Kind::Null: builder.null(); return;
      case Kind::Boolean: builder.boolean(node.as_bool()); return;
      case Kind::Number: builder.number(node.as_number(), node.spelling()); return;
      case Kind::String: builder.string(node.as_string()); return;
      case Kind::Array: builder.begin_array(); break;
      case Kind::Object: builder.begin_object(); break;
    }
    // Only containers get here, so the stack has one frame for each container the builder has
    // open, and the walk's `end` closes the matching one.
    stack.push_back({&node});
  };
  std::vector<Frame> stack;
  open(stack, root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->size()) {
      builder.end();
      stack.pop_back();
      continue;
    }
    // Advanced before `open`, whose push may move the frames and leave `top` dangling.
    const std::size_t i = top.next++;
    if (top.node->is_array()) {
      open(stack, top.node->items()[i]);
      continue;
    }
    const Field& field = top.node->fields()[i];
    // A replacement adds no position, so the map's size is the place of the next new name: for
    // members a, b, a the names get 0 and 1, and the third member replaces place 0.
    const auto [place, first] = top.places.emplace(field.name(), top.places.size());
    if (first) builder.name(field.name());
    else builder.replace(place->second);
    open(stack, field.value);
  }
}

}  // namespace

Document from_value(const Value& root) {
  TreeBuilder builder;
  add_value(builder, root);
  return builder.finish();
}

Document with_last_values(Document document) {
  // The search ends at the first repeat, and nothing is built before one is found.
  std::vector<const Node*> stack{&document.root()};
  bool repeats = false;
  while (!stack.empty() && !repeats) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      for (const Node& item : node->items()) stack.push_back(&item);
    } else if (node->is_object()) {
      repeats = repeats_a_name(node->fields());
      for (const Field& f : node->fields()) stack.push_back(&f.value);
    }
  }
  if (!repeats) return document;
  TreeBuilder builder;
  copy_keeping_last_values(document.root(), builder);
  return builder.finish();
}

SpellingTable spellings_of(const Node& root) {
  SpellingTable out;
  std::string pointer;
  gather_spellings(root, pointer, out);
  return out;
}

Value to_value(const Node& root) {
  // Readers allow deep trees; an explicit stack keeps the crossing off the call stack.
  struct Frame {
    const Node* node;
    Value built;
    std::size_t next = 0;
    std::string_view name;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, scalar(root), 0, {}});
  for (;;) {
    Frame& top = stack.back();
    const std::size_t count = top.node->size();
    if ((top.node->is_array() || top.node->is_object()) && top.next < count) {
      const std::size_t i = top.next++;
      const Node* child = nullptr;
      std::string_view name;
      if (top.node->is_array()) {
        child = &top.node->items()[i];
      } else {
        const Field& field = top.node->fields()[i];
        child = &field.value;
        name = field.name();
      }
      // Room is taken once, at the first child; with repeated names an object ends up with fewer
      // members than reserved.
      if (i == 0) {
        if (auto* a = top.built.if_array()) a->reserve(count);
        if (auto* o = top.built.if_object()) o->reserve(count);
      }
      stack.push_back({child, scalar(*child), 0, name});
      continue;
    }
    // Moved out before the pop, so that `stack.back()` is then the parent. A value is attached
    // only when everything under it is complete.
    Frame done = std::move(stack.back());
    stack.pop_back();
    if (stack.empty()) return std::move(done.built);
    Value& parent = stack.back().built;
    if (auto* a = parent.if_array()) {
      a->push_back(std::move(done.built));
    } else {
      // A repeated name replaces the earlier value at its place, as the JSON reader does.
      parent.as_object().insert(std::string(done.name), std::move(done.built));
    }
  }
}

}  // namespace quorvel::value
