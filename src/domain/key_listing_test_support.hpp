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

}  // namespace quorvel::domain::testing
