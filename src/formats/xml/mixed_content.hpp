#pragma once

#include <string_view>

// Which character data is layout whitespace only: an element keeps its whitespace-only texts
// only when some of its character data is more than that.

namespace quorvel::comparison::xml {

// Whether a text holds nothing but space, tab, line feed and carriage return.
bool only_layout_space(std::string_view text) noexcept;

}  // namespace quorvel::comparison::xml
