#pragma once

#include <optional>
#include <string_view>

#include "base/encodings/text_encoding.hpp"
#include "base/encodings/unicode_detection.hpp"

namespace quorvel::sources {

// Whether the bytes start with a UTF-16 or UTF-32 byte-order mark (FF FE, FE FF or 00 00 FE FF).
using encodings::starts_with_unicode_mark;

// The UTF-32 or UTF-16 encoding (with mark) whose byte-order mark starts the bytes; a UTF-8 mark
// is not reported.
std::optional<encodings::TextEncoding> unicode_mark(std::string_view bytes);

// Whether the bytes hold a NUL byte.
bool has_nul_byte(std::string_view bytes) noexcept;

// Bytes without a NUL byte or a Unicode mark are text; others are binary unless they read as
// UTF-16 or UTF-32. `whole` says whether the bytes are the entire file.
bool looks_binary(std::string_view bytes, bool whole);

// Whether the bytes start like an executable program (Windows, ELF or Mach-O, thin or universal).
bool is_program(std::string_view bytes) noexcept;

// Whether the bytes start with the signature of an image format a raster decoder knows.
bool is_image_signature(std::string_view bytes) noexcept;

}  // namespace quorvel::sources
