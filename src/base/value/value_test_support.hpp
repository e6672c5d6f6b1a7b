#pragma once

#include "base/value/value.hpp"

// Test support: a data tree number from a double literal.
namespace quorvel::value::testing {

inline Value dbl(double d) { return Value(*Number::from_f64(d)); }

}  // namespace quorvel::value::testing
