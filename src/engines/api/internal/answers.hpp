#pragma once

#include <optional>
#include <string_view>

#include "base/value/tree.hpp"

namespace quorvel::comparison::api::answers {

// A step's answer: none when the step does not decide, an empty text when it decides that no
// rule is broken, else the rule id.
using Id = std::optional<std::string_view>;
inline constexpr std::string_view no_rule{};

// The rule id of a decided answer, or none.
inline std::optional<std::string_view> rule_of(Id id) {
  if (!id || id->empty()) return std::nullopt;
  return id;
}

inline bool is_bool(const value::Node* v, bool expected) { return v && v->is_bool() && v->as_bool() == expected; }

}  // namespace quorvel::comparison::api::answers
