#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// One Unicode scalar value decoded from UTF-8, or nothing for an ill-formed sequence;
// `length` is how many bytes were consumed (the maximal ill-formed subpart when invalid).
struct DecodedChar {
  std::optional<char32_t> value;
  std::size_t length = 0;
};

DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) noexcept;
bool is_valid_utf8(std::string_view text) noexcept;
// The text with each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t value);

bool is_unicode_white_space(char32_t value) noexcept;
// The text without Unicode White_Space at either end; the text must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;
// The text without Unicode White_Space at its end.
std::string_view trim_unicode_white_space_end(std::string_view text) noexcept;

// The text as a double-quoted literal: quotes and backslashes escaped, \n \r \t and \0
// for those characters, \u{hex} for other control or unprintable characters.
std::string quoted_form(std::string_view text);

}  // namespace quorvel::cli
