#pragma once

#include <string>
#include <string_view>

#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {

// The WHATWG UTF-16 decoder of one byte order, with no BOM handling of its own. Without
// final_input a sequence cut off at the end (odd byte, lone lead surrogate) is dropped, not an error.
// The text starts with `prefix` (a kept byte-order mark).
Counted decode_utf16(std::string_view bytes, bool big_endian, bool final_input = true, std::string_view prefix = {});

// The same with the vector code of one level (which the processor must have).
Counted decode_utf16_at(SimdLevel level, std::string_view bytes, bool big_endian, bool final_input,
                        std::string_view prefix = {});

// Text as UTF-16 code units (U+FFFD for bytes that are not UTF-8), optionally after a mark.
std::string encode_utf16(std::string_view text, bool big_endian, bool with_bom);

// Text as 4-byte units, optionally after a mark.
std::string encode_utf32(std::string_view text, bool big_endian, bool with_bom);

// Drops one leading U+FEFF: the mark is written by with_bom, never doubled.
std::string_view without_leading_bom(std::string_view text);

}  // namespace quorvel::encodings
