#pragma once

#include <string>
#include <string_view>

// UTF-16 text as the binary formats store it (names in archives and compound files, strings in
// workbooks): code units straight from a record, not a decoded file with its own replacement
// counts (text_encoding.hpp).
namespace quorvel::encodings {

// The units as UTF-8: a surrogate pair joined into its character, a lone surrogate U+FFFD.
// With `stop_at_nul` the text ends before the first NUL unit.
std::string utf16_to_utf8(std::u16string_view units, bool stop_at_nul = false);

// The same over little-endian bytes; an odd last byte, half a unit, is dropped.
std::string utf16le_to_utf8(std::string_view bytes, bool stop_at_nul = false);

}  // namespace quorvel::encodings
