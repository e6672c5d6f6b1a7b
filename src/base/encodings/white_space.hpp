#pragma once

#include <string_view>
#include <vector>

namespace quorvel::encodings {

// The Unicode White_Space property (a fixed list of 25 code points); inline, as scanners ask it per character.
constexpr bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode White_Space at either end; invalid UTF-8 counts as other text.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;
std::string_view trim_unicode_white_space_start(std::string_view text) noexcept;
std::string_view trim_unicode_white_space_end(std::string_view text) noexcept;

// The non-empty pieces of the text between runs of Unicode White_Space.
std::vector<std::string_view> unicode_white_space_words(std::string_view text);

}  // namespace quorvel::encodings
