#pragma once

#include <string>
#include <vector>

#include "value/value.hpp"

// Test support: data tree equality ignores member order, so written key order is checked by name.
namespace quorvel::domain::testing {

inline std::vector<std::string> keys_of(const value::Value& object) {
  std::vector<std::string> keys;
  if (const auto* o = object.if_object()) {
    for (const auto& member : *o) keys.push_back(member.first);
  }
  return keys;
}

inline value::Value object_of(std::vector<small_map::Member> members) {
  return value::Value(value::Object::from_pairs(std::move(members)));
}

}  // namespace quorvel::domain::testing
