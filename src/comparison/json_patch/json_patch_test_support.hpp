#pragma once

#include <string_view>

#include "comparison/json/document.hpp"

namespace quorvel::comparison::json_patch::testing {

// The value of a plain JSON text the test knows to be well formed.
inline value::Value read(std::string_view text) { return json::read_strict(text)->value; }

}  // namespace quorvel::comparison::json_patch::testing
