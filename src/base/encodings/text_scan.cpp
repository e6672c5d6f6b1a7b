/*
 * Scans UTF-8 text for characters, words, lines and positions. Counting, prefix and word functions
 * advance through character_at, so they agree on where a character ends even in invalid input,
 * while line_and_column steps by its own rule. Functions that return views give slices of the
 * caller's text, which must outlive them; only the line-feed and lower-casing functions build new
 * strings. No state is kept between calls.
 */
#include "base/encodings/text_scan.hpp"

#include <algorithm>

#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {

// `pos` must be below text.size(), as the byte is read unchecked. An invalid sequence advances one
// byte whatever length utf8_step reports, so its bytes are examined one by one.
CharacterAt character_at(std::string_view text, std::size_t pos) noexcept {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1};
  const Utf8Step step = utf8_step(text, pos);
  if (!step.valid) return {0xFFFD, 1};
  return {step.code_point, step.length};
}

CharacterAt character_before(std::string_view text, std::size_t pos) noexcept {
  const auto last = static_cast<unsigned char>(text[pos - 1]);
  if (last < 0x80) return {last, 1};
  // Steps back over continuation bytes to a possible lead byte, at most four bytes before `pos`.
  // For C3 A9 with `pos` 2, `start` goes from 1 to 0.
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const Utf8Step step = utf8_step(text, start);
  // The character must end exactly at `pos`. In C3 A9 80 with `pos` 3, the step from 0 is valid
  // but has length 2, so the stray 80 reads as U+FFFD.
  if (!step.valid || start + step.length != pos) return {0xFFFD, 1};
  return {step.code_point, step.length};
}

std::string_view strip_byte_order_marks(std::string_view text) noexcept {
  constexpr std::string_view mark = utf8_byte_order_mark;
  while (text.starts_with(mark)) text.remove_prefix(mark.size());
  return text;
}

// `text` must not point into `out`, since appending can move its buffer.
void append_with_line_feeds(std::string& out, std::string_view text) {
  // The runs between carriage returns are copied whole: most texts have few or none.
  std::size_t from = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', from)) {
    out.append(text.data() + from, cr - from);
    out += '\n';
    from = cr + 1;
    // Skips the line feed of a CR LF pair, already written as one LF: "a\r\r\nb" becomes "a\n\nb".
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.append(text.data() + from, text.size() - from);
}

std::string with_line_feeds(std::string_view text) {
  std::string out;
  if (text.find('\r') == std::string_view::npos) {
    out.assign(text);
    return out;
  }
  // The result is never longer than the input, so this one reservation is enough.
  out.reserve(text.size());
  append_with_line_feeds(out, text);
  return out;
}

LineAndColumn line_and_column(std::string_view text, std::size_t offset, InvalidBytes invalid) noexcept {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t feed = before.rfind('\n');
  std::size_t column = 1;
  for (std::size_t pos = feed == std::string_view::npos ? 0 : feed + 1; pos < before.size();) {
    if (invalid == InvalidBytes::LeadBytes) {
      if ((static_cast<unsigned char>(before[pos++]) & 0xC0) != 0x80) ++column;
      continue;
    }
    // The minimum of 1 keeps the loop advancing even if a step reports length 0.
    pos += std::max<std::size_t>(utf8_step(before, pos).length, 1);
    ++column;
  }
  return {line, column};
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
  // Adds a word that runs to the end of the text, with no white space after it to close it.
  if (start != std::string_view::npos && out.size() < limit) out.push_back(text.substr(start, pos - start));
  return out;
}

std::vector<std::string_view> lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  // The visitor below adds a line before it tests the limit, so a limit of 0 would otherwise yield
  // one line.
  if (limit == 0) return out;
  for_each_line(text, [&](std::string_view line) {
    out.push_back(line);
    return out.size() < limit;
  });
  return out;
}

// Rather than splitting again, Kept widens the last slice by one byte, because the dropped
// carriage return lies right behind it in the same buffer. A text that ends in '\r' is not empty,
// so there is a last line to widen.
std::vector<std::string_view> lines(std::string_view text, FinalReturn final_return) {
  std::vector<std::string_view> out = lines(text);
  // The text ends in the last line, which `lines` cut one carriage return short.
  if (final_return == FinalReturn::Kept && text.ends_with('\r')) out.back() = {out.back().data(), out.back().size() + 1};
  return out;
}

std::vector<std::string_view> line_feed_pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // After a final line feed `start` equals text.size(), which substr accepts and turns into the
  // empty last piece.
  out.push_back(text.substr(start));
  return out;
}

std::size_t char_count(std::string_view text, std::size_t limit) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < limit; pos += character_at(text, pos).length) ++count;
  return count;
}

// The result falls between characters as character_at sees them: one character of "éa" is 2 bytes.
std::size_t prefix_length(std::string_view text, std::size_t characters) noexcept {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < characters; ++count) pos += character_at(text, pos).length;
  return pos;
}

// Bytes of multi-byte characters lie outside A to Z, so they pass through unchanged and the length
// stays the same.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace quorvel::encodings
