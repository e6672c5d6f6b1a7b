#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::comparison::json {

bool is_valid_utf8(std::string_view text) noexcept;

// Whether a code point has the Unicode White_Space property.
bool is_unicode_white_space(std::uint32_t code_point) noexcept;

// Whether nothing is left of the text after leading U+FEFF characters are skipped and
// White_Space is trimmed from both ends.
bool is_blank_text(std::string_view text) noexcept;

// The text without any White_Space character.
std::string without_unicode_white_space(std::string_view text);

}  // namespace quorvel::comparison::json
