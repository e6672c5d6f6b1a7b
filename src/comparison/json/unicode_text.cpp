/*
 * Checks and filters UTF-8 text one code point at a time. A single strict decoder serves the
 * validity check, the blank check and the white-space filter. It moves the index only on success,
 * so after a failure a caller must stop, as the two checks do by answering false, or step forward
 * itself, as the filter does.
 */
#include "comparison/json/unicode_text.hpp"

#include <optional>

namespace quorvel::comparison::json {

namespace {

constexpr std::uint32_t byte_order_mark = 0xFEFF;

// Decodes one well-formed UTF-8 sequence at `i` and moves past it; none when malformed.
std::optional<std::uint32_t> next_code_point(std::string_view s, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  std::uint32_t cp = 0;
  // The smallest value that needs this length; it exposes overlong forms, such as C0 80, which
  // decodes to 0, below 0x80.
  std::uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += length;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!next_code_point(text, i)) return false;
  }
  return true;
}

bool is_unicode_white_space(std::uint32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_blank_text(std::string_view text) noexcept {
  std::size_t i = 0;
  bool leading = true;
  while (i < text.size()) {
    const auto cp = next_code_point(text, i);
    if (!cp) return false;
    // Only an unbroken run at the start is skipped: after a space, U+FEFF counts as content and
    // the text is not blank.
    if (leading && *cp == byte_order_mark) continue;
    leading = false;
    if (!is_unicode_white_space(*cp)) return false;
  }
  return true;
}

std::string without_unicode_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto cp = next_code_point(text, i);
    if (!cp) {
      // A malformed byte is kept, and decoding resumes at the very next byte.
      out += text[i++];
      continue;
    }
    if (!is_unicode_white_space(*cp)) out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace quorvel::comparison::json
