/*
 * Carries an arena tree over to the heap form in two independent walks. to_value copies the data
 * into a Value, building each container on a stack frame and moving it into its parent once its
 * last child is done. The Values take numbers without their spellings, so spellings_of collects
 * those separately, each under the pointer of its node.
 */
#include "value/tree_bridge.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quorvel::value {

namespace {

// Containers come back empty; the loop in to_value fills them.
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

// One pointer buffer serves the whole walk: each child cuts it back to its parent's length and
// appends its own step, and the last resize restores it for the caller. The second item of member
// "a/b" is reached as "/a~1b/1".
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
      for (const char c : f.name) {
        if (c == '~') pointer += "~0";
        else if (c == '/') pointer += "~1";
        else pointer += c;
      }
      gather_spellings(f.value, pointer, out);
    }
  }
  pointer.resize(length);
}

}  // namespace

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
    // A view into the arena, so the document must outlive the walk.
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
        name = field.name;
      }
      if (i == 0) {
        if (auto* a = top.built.if_array()) a->reserve(count);
        if (auto* o = top.built.if_object()) o->reserve(count);
      }
      // This may move the frames and leave `top` dangling, so its index was advanced earlier and
      // the loop fetches the reference anew.
      stack.push_back({child, scalar(*child), 0, name});
      continue;
    }
    // Moved out before the pop destroys the frame; the new back is then the parent.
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
