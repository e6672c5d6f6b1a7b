#pragma once

#include <string_view>

namespace quorvel::encodings {

// The Unicode White_Space property (a fixed list of 25 code points).
bool is_unicode_white_space(char32_t code_point) noexcept;

// The text without Unicode White_Space at either end; invalid UTF-8 counts as other text.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;
std::string_view trim_unicode_white_space_start(std::string_view text) noexcept;
std::string_view trim_unicode_white_space_end(std::string_view text) noexcept;

}  // namespace quorvel::encodings
