#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value/value.hpp"

// Reading members of the result document's difference objects, where a member of another JSON
// type counts as missing.
namespace quorvel::cli::reports {

// The member when it is a string; null otherwise (also when the value is no object).
inline const std::string* string_member(const value::Value& object, std::string_view name) {
  const value::Value* member = object.get(name);
  return member != nullptr ? member->if_string() : nullptr;
}

// The member when it is stored as a non-negative integer.
inline std::optional<std::uint64_t> unsigned_member(const value::Value& object, std::string_view name) {
  const value::Value* member = object.get(name);
  const value::Number* number = member != nullptr ? member->if_number() : nullptr;
  if (number == nullptr || !number->is_u64()) return std::nullopt;
  return number->raw_u64();
}

// The member, or null when it is missing.
inline const value::Value& member_or_null(const value::Value& object, std::string_view name) {
  static const value::Value null_value;
  const value::Value* member = object.get(name);
  return member != nullptr ? *member : null_value;
}

}  // namespace quorvel::cli::reports
