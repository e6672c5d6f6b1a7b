#pragma once

#include <optional>
#include <string_view>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {

enum class UnicodeForm { Utf16, Utf32 };

// A UTF-16 or UTF-32 reading of the bytes: by byte-order mark first, else by the shape of text
// that holds NUL bytes. `whole` tells whether the bytes are the entire file.
std::optional<TextEncoding> detect_unicode(std::string_view bytes, bool whole);

// Whether the bytes decode cleanly in the form and order. Strict also refuses control characters
// other than tab, line feed, vertical tab, form feed, carriage return, escape and U+0085;
// not strict refuses only NUL.
bool reads_as_text(std::string_view bytes, UnicodeForm form, bool big_endian, bool whole, bool strict);

// Whether the bytes start with a UTF-16 or UTF-32 byte-order mark (FF FE, FE FF or 00 00 FE FF).
bool starts_with_unicode_mark(std::string_view bytes);

}  // namespace quorvel::encodings
