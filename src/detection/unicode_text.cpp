/*
 * Walks UTF-8 text by code points to trim it, split it into words, count its characters and check
 * it. decode_at carries this: it moves on by at least one byte even on invalid input, so the loops
 * end whatever the bytes are. An invalid byte counts as one character that is not white space.
 * Trimmed texts and words are views into the caller's text and last only as long as it does.
 */
#include "detection/unicode_text.hpp"

#include <algorithm>
#include <array>

namespace quorvel::detection {

bool is_white_space(char32_t c) noexcept {
  if (c >= 0x09 && c <= 0x0D) return true;
  // Settles the rest of ASCII here, so common text never reaches the search below.
  if (c < 0x80) return c == 0x20;
  static constexpr std::array<char32_t, 8> singles = {0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if (c >= 0x2000 && c <= 0x200A) return true;
  return std::find(singles.begin(), singles.end(), c) != singles.end();
}

// Needs pos < text.size(). Invalid input gives U+FFFD with length 1, while a real U+FFFD in the
// text is three bytes long, so the length tells them apart.
Decoded decode_at(std::string_view text, std::size_t pos) noexcept {
  constexpr Decoded invalid{0xFFFD, 1};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms, and bytes above 0xF4
  // because they lie past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (pos + length > text.size()) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the lead byte lets through: E0 80 80 gives 0, below the minimum 0x800; ED A0 80
  // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decode_at(text, pos);
    if (d.code_point == 0xFFFD && d.length == 1) return false;
    pos += d.length;
  }
  return true;
}

std::size_t leading_space(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (!is_white_space(d.code_point)) break;
    pos += d.length;
  }
  return pos;
}

// Steps back over one code point ending at `end`; invalid bytes step back by one.
static std::size_t previous_start(std::string_view text, std::size_t end) noexcept {
  // Needs end > 0, or the subtraction wraps around.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const Decoded d = decode_at(text, start);
  // The decoded character must end exactly at `end`. For "a" and a stray 0x80, the walk back
  // reaches "a", whose length 1 falls short of 2, so only the stray byte is stepped over.
  return start + d.length == end ? start : end - 1;
}

std::size_t trailing_space(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_at(text, start).code_point)) break;
    end = start;
  }
  return text.size() - end;
}

std::string_view trim_start(std::string_view text) noexcept { return text.substr(leading_space(text)); }

std::string_view trim_end(std::string_view text) noexcept {
  return text.substr(0, text.size() - trailing_space(text));
}

std::string_view trim(std::string_view text) noexcept { return trim_end(trim_start(text)); }

std::string_view strip_byte_order_marks(std::string_view text) noexcept {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  while (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

std::vector<std::string_view> words(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size() && out.size() < limit) {
    const Decoded d = decode_at(text, pos);
    if (is_white_space(d.code_point)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.length;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos && out.size() < limit) out.push_back(text.substr(start, pos - start));
  return out;
}

std::vector<std::string_view> lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  // The callback checks the limit only after adding a line, so a limit of 0 has to be caught here.
  if (limit == 0) return out;
  for_each_line(text, [&](std::string_view line) {
    out.push_back(line);
    return out.size() < limit;
  });
  return out;
}

// Stops at `limit`, so asking whether a long text has a few characters does not read all of it.
std::size_t char_count(std::string_view text, std::size_t limit) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < limit; pos += decode_at(text, pos).length) ++count;
  return count;
}

// Bytes of 0x80 and above stay as they are, so multi-byte characters come through whole.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quorvel::detection
