/*
 * Walks UTF-8 text one character at a time and builds splitting, counting and cutting on that
 * walk. An invalid byte is read as U+FFFD with length 1, so a scan still moves forward over broken
 * input. Nothing is kept between calls. Returned views point into the caller's text, which must
 * outlive them.
 */
#include "encodings/text_scan.hpp"

#include "encodings/utf8.hpp"

namespace quorvel::encodings {

// Reads the byte unchecked, so pos must be below text.size().
CharacterAt character_at(std::string_view text, std::size_t pos) noexcept {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1};
  const Utf8Step step = utf8_step(text, pos);
  if (!step.valid) return {0xFFFD, 1};
  return {step.code_point, step.length};
}

// Needs pos above 0, since it reads the byte just before it.
CharacterAt character_before(std::string_view text, std::size_t pos) noexcept {
  const auto last = static_cast<unsigned char>(text[pos - 1]);
  if (last < 0x80) return {last, 1};
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const Utf8Step step = utf8_step(text, start);
  // The sequence found must end exactly at pos. In "a\xC3\xA9\x80" with pos 4 the walk stops at
  // \xC3, whose two bytes end at 3, so the last byte counts alone as U+FFFD.
  if (!step.valid || start + step.length != pos) return {0xFFFD, 1};
  return {step.code_point, step.length};
}

std::string_view strip_byte_order_marks(std::string_view text) noexcept {
  constexpr std::string_view mark = utf8_byte_order_mark;
  while (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

std::string with_line_feeds(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    // A pair \r\n gives one line feed, and so does a lone \r: "a\r\r\nb" becomes "a\n\nb".
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::vector<std::string_view> words(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size() && out.size() < limit) {
    const CharacterAt d = character_at(text, pos);
    if (is_unicode_white_space(d.code_point)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.length;
  }
  // A word that reaches the end of the text has no white space behind it to push it in the loop.
  if (start != std::string_view::npos && out.size() < limit) out.push_back(text.substr(start, pos - start));
  return out;
}

std::vector<std::string_view> lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  // The callback adds a line before it tests the limit, so a limit of 0 has to be handled here.
  if (limit == 0) return out;
  for_each_line(text, [&](std::string_view line) {
    out.push_back(line);
    return out.size() < limit;
  });
  return out;
}

std::size_t char_count(std::string_view text, std::size_t limit) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < limit; pos += character_at(text, pos).length) ++count;
  return count;
}

// Gives a byte offset that does not split a valid character: "\xC3\xA9x" with 1 character gives 2.
std::size_t prefix_length(std::string_view text, std::size_t characters) noexcept {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < characters; ++count) pos += character_at(text, pos).length;
  return pos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quorvel::encodings
