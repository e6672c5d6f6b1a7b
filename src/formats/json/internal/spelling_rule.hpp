#pragma once

#include "base/value/spelling_rule.hpp"

namespace quorvel::comparison::json {

// Every reader keeps spellings by one rule; JSON names it as its own.
using value::rounded;

}  // namespace quorvel::comparison::json
