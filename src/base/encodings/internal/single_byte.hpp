#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {

// Whether the encoding is one of the Standard's single-byte encodings (x-user-defined included).
bool is_single_byte(WhatwgEncoding encoding);

Counted decode_single_byte(WhatwgEncoding encoding, std::string_view bytes);
// decode_single_byte with the routine of one level (which the processor must have).
Counted decode_single_byte_at(SimdLevel level, WhatwgEncoding encoding, std::string_view bytes);

// Encodes text, recording the byte offset of every character the encoding cannot hold.
std::string encode_single_byte(WhatwgEncoding encoding, std::string_view text, std::vector<std::size_t>& offsets);

}  // namespace quorvel::encodings
