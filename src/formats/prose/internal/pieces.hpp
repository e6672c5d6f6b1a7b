#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

// Small readers of UTF-8 text that the prose passes share.
namespace quorvel::comparison::document::prose::internal {

// The lines of a text: cut at each line feed, a carriage return before it dropped with it, no
// empty last line after a final line feed; a carriage return that ends the text stays.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  return encodings::lines(text, encodings::FinalReturn::Kept);
}

// The words of a text, cut at runs of Unicode white space.
inline std::vector<std::string_view> words_of(std::string_view text) {
  return encodings::unicode_white_space_words(text);
}

// The first n words joined with single spaces (fewer when there are fewer).
inline std::string opening(const std::vector<std::string_view>& words, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < n; ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

inline std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

inline std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first character, or none for an empty text.
inline char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return text.empty() ? 0 : encodings::next_code_point(text, pos);
}

// The last character's start in a text.
inline std::size_t last_char_start(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) break;
  }
  return at;
}

inline char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t pos = last_char_start(text);
  return encodings::next_code_point(text, pos);
}

// Whether the text is exactly one character.
inline bool is_one_char(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  encodings::next_code_point(text, pos);
  return pos == text.size();
}

inline bool on_char_boundary(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Appends the text's lines joined with line feeds.
inline std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace quorvel::comparison::document::prose::internal
