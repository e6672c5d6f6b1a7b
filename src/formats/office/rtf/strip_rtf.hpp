#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::comparison::document {

// The text of an RTF document: the body, then headers and footers, footnotes, "[comment] " lines
// and "[link] " lines. Never fails: what is not RTF yields the plain characters it holds.
std::string strip_rtf(std::string_view bytes);

// The encoding of a Windows code page number (windows-1252 for one this reader does not know).
encodings::WhatwgEncoding rtf_code_page(std::int64_t code_page);

// Font numbers of the font table whose character set names a code page, with its encoding.
std::unordered_map<std::int32_t, encodings::WhatwgEncoding> rtf_font_encodings(std::string_view bytes);

}  // namespace quorvel::comparison::document
