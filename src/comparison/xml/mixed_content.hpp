#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Which elements hold character data other than layout whitespace. The reader needs to know this
// when an element opens, to keep or drop its whitespace-only texts as it goes; one pass of the
// tokenizer ahead of the reading tells it.

namespace quorvel::comparison::xml {

// Whether a text holds nothing but space, tab, line feed and carriage return.
bool only_layout_space(std::string_view text) noexcept;

// By element, in the order the elements open (at most `limit` of them): whether the element's
// own text, CDATA and resolved references hold anything but space, tab, line feed or carriage
// return. The scan stops early where the tokenizer fails; the reading fails there too.
std::vector<bool> mixed_elements(std::string_view text, std::size_t limit);

}  // namespace quorvel::comparison::xml
