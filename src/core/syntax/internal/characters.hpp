#pragma once

#include <cstddef>
#include <string_view>

#include "base/encodings/ascii.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"

// Character classes that the comment scanner and the tokenizer share.
namespace quorvel::comparison::syntax::internal {

using encodings::is_ascii_digit;
using encodings::is_ascii_letter;

// What a word (identifier) is made of; a digit starts a number instead.
inline bool is_word_character(char32_t c) {
  if (c < 0x80) return c == '$' || c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return encodings::is_alphanumeric(c);
}

// What a number that starts with a digit runs over: "1.5e10", "0x1F", "1_000".
inline bool is_number_character(char32_t c) {
  if (c < 0x80) return c == '.' || c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return encodings::is_alphanumeric(c);
}

// The offset after the run of characters that `keep` accepts, starting at `pos`.
template <typename Keep>
std::size_t run_end(std::string_view text, std::size_t pos, Keep keep) {
  while (pos < text.size()) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    if (!keep(c.code_point)) break;
    pos += c.length;
  }
  return pos;
}

}  // namespace quorvel::comparison::syntax::internal
