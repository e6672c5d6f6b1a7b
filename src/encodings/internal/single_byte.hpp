#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encodings/text_encoding.hpp"

namespace quorvel::encodings {

// Whether the encoding is one of the Standard's single-byte encodings (x-user-defined included).
bool is_single_byte(WhatwgEncoding encoding);

Counted decode_single_byte(WhatwgEncoding encoding, std::string_view bytes);

// Encodes text, recording the byte offset of every character the encoding cannot hold.
std::string encode_single_byte(WhatwgEncoding encoding, std::string_view text, std::vector<std::size_t>& offsets);

}  // namespace quorvel::encodings
