#pragma once

#include <string>

#include "base/value/value.hpp"

namespace quorvel::export_ {

// The one rule by which a JSON value becomes display text: a string gives its own text (no
// quotes, no escapes), any other value its compact JSON (members in stored order).
std::string display_json(const value::Value& v);

}  // namespace quorvel::export_
