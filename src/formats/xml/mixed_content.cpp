/*
 * Tests a text for layout whitespace one character at a time; an empty text passes.
 */
#include "formats/xml/mixed_content.hpp"

#include <algorithm>

#include "formats/xml/pull/reader.hpp"

namespace quorvel::comparison::xml {

bool only_layout_space(std::string_view text) noexcept { return std::all_of(text.begin(), text.end(), pull::is_xml_space); }

}  // namespace quorvel::comparison::xml
