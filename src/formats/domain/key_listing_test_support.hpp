#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

// Test support: data tree equality ignores member order, so written key order is checked by name.
namespace quorvel::domain::testing {

inline std::vector<std::string> keys_of(const value::Value& object) {
  std::vector<std::string> keys;
  if (const auto* o = object.if_object()) {
    for (const auto& member : *o) keys.push_back(member.first);
  }
  return keys;
}

// Passes when reading failed with a stored-data error whose text names `key`.
template <typename T>
::testing::AssertionResult refused_naming(const Read<T>& read, std::string_view key) {
  if (read) return ::testing::AssertionFailure() << "read although " << key << " is malformed";
  if (read.error().kind() != errors::AppError::Kind::StoredDataInvalid)
    return ::testing::AssertionFailure() << "not a stored-data error: " << read.error().message();
  if (read.error().text().find(key) == std::string::npos)
    return ::testing::AssertionFailure() << "the error does not name " << key << ": " << read.error().text();
  return ::testing::AssertionSuccess();
}

inline value::Value object_of(std::vector<value::Member> members) {
  return value::Value(value::Object::from_pairs(std::move(members)));
}

}  // namespace quorvel::domain::testing
