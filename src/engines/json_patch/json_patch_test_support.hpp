#pragma once

#include <string_view>

#include "formats/json/document.hpp"

namespace quorvel::comparison::json_patch::testing {

// The value of a plain JSON text the test knows to be well formed.
inline value::Document read(std::string_view text) { return *json::read_strict_document(text, 500); }

}  // namespace quorvel::comparison::json_patch::testing
