#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {

// Every byte has a character in these pages, so decoding replaces nothing.
std::string decode_ebcdic(CodePage page, std::string_view bytes);

// Encodes text, recording the byte offset of every character the page cannot hold.
std::string encode_ebcdic(CodePage page, std::string_view text, std::vector<std::size_t>& offsets);

}  // namespace quorvel::encodings
