#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/value/json_writer.hpp"
#include "base/value/tree.hpp"

namespace quorvel::value {

// Appends a text that is the same for values equal but for the order of their members: like
// compact JSON, with members sorted by name (repeated names in their own order) and every item
// and member followed by ","; a number as `number(out, node)` appends it, every other scalar as
// compact JSON. Engines match array items by it.
template <typename WriteNumber>
void append_canonical_json(std::string& out, const Node& node, const WriteNumber& number) {
  switch (node.kind()) {
    case Kind::Number: number(out, node); return;
    case Kind::Array:
      out += '[';
      for (const Node& item : node.items()) {
        append_canonical_json(out, item, number);
        out += ',';
      }
      out += ']';
      return;
    case Kind::Object: {
      std::vector<const Field*> members;
      members.reserve(node.size());
      for (const Field& member : node.fields()) members.push_back(&member);
      // Members lie in order in one array, so their addresses keep repeated names in order.
      std::sort(members.begin(), members.end(), [](const Field* a, const Field* b) {
        const auto x = a->name();
        const auto y = b->name();
        return x < y || (x == y && a < b);
      });
      out += '{';
      for (const Field* member : members) {
        append_json_string(out, member->name());
        out += ':';
        append_canonical_json(out, member->value, number);
        out += ',';
      }
      out += '}';
      return;
    }
    default: append_compact_json(out, node); return;
  }
}

// The same with numbers as compact JSON writes them.
inline void append_canonical_json(std::string& out, const Node& node) {
  append_canonical_json(out, node, [](std::string& text, const Node& number) { append_compact_json(text, number); });
}

}  // namespace quorvel::value
