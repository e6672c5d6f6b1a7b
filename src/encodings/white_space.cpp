/*
 * Trims Unicode white space from UTF-8 text by moving the ends of a view, without copying. ASCII
 * bytes are tested directly and other characters are decoded first. Invalid UTF-8 stops the
 * trimming, so broken bytes stay in the result.
 */
#include "encodings/white_space.hpp"

#include "encodings/utf8.hpp"

namespace quorvel::encodings {

std::string_view trim_unicode_white_space_start(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto byte = static_cast<unsigned char>(text[begin]);
    if (byte < 0x80) {
      if (!is_unicode_white_space(byte)) break;
      ++begin;
      continue;
    }
    const Utf8Step step = utf8_step(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  return text.substr(begin);
}

// Walks back from the end, so a long text with little white space at its end costs little.
std::string_view trim_unicode_white_space_end(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_unicode_white_space(last)) break;
      --end;
      continue;
    }
    // Looks back over at most four bytes for the start of the last character. For "a\xE3\x80\x80"
    // it stops at \xE3, whose three bytes end at the end of the text, so the ideographic space is
    // cut.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = utf8_step(text, start);
    // A stray continuation byte after a complete character fails the length test and is kept.
    if (!step.valid || start + step.length != end || !is_unicode_white_space(step.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(text));
}

}  // namespace quorvel::encodings
