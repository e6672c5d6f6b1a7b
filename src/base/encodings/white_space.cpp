/*
 * Trims and splits UTF-8 text at Unicode white space without copying it. The results are views
 * into the caller's text, so that text must outlive them.
 */
#include "base/encodings/white_space.hpp"

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {

std::string_view trim_unicode_white_space_start(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto byte = static_cast<unsigned char>(text[begin]);
    // An ASCII byte is its own code point, so it is tested without decoding.
    if (byte < 0x80) {
      if (!is_unicode_white_space(byte)) break;
      ++begin;
      continue;
    }
    const Utf8Step step = utf8_step(text, begin);
    // An invalid sequence ends the trim, so bad bytes stay in the result.
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  return text.substr(begin);
}

// Walks back from the end, so a long text with little white space at its end costs little.
std::string_view trim_unicode_white_space_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const CharacterAt last = character_before(text, end);
    if (!is_unicode_white_space(last.code_point)) break;
    end -= last.length;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

std::vector<std::string_view> unicode_white_space_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // next_code_point moves pos past the character, so its start is kept first. In "a b" the space
    // is found with at = 1, and the word is substr(0, 1).
    const std::size_t at = pos;
    const bool space = is_unicode_white_space(next_code_point(text, pos));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // A word that reaches the end has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace quorvel::encodings
