#pragma once

#include <string>

#include "base/value/value.hpp"

namespace quorvel::value {

// A value as display text: a string's own text (no quotes, no escapes), any other value's
// compact JSON.
std::string display_text(const Value& v);

}  // namespace quorvel::value
