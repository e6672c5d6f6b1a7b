/*
 * Decodes, validates, repairs, trims and quotes UTF-8 text. Each loop over text here steps by the
 * length decode_utf8_at returns, which is at least one byte even for ill-formed input, so the
 * loops end. White space and printability are decided by ICU's character properties.
 */
#include "cli/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace quorvel::cli {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) noexcept { return byte >= low && byte <= high; }

}  // namespace

// The offset must lie below text.size(), because the lead byte is read without a check.
DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) noexcept {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return {lead, 1};
  std::size_t needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    needed = 1;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    needed = 2;
    value = lead & 0x0F;
    // U+0800, the first code point that needs three bytes, is E0 A0 80; a lower second byte would
    // be an overlong form.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 would begin the surrogates, which are not scalar values.
    if (lead == 0xED) high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    needed = 3;
    value = lead & 0x07;
    // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF, so these bounds keep out overlong forms
    // and values past Unicode's end.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Stray continuation bytes and the leads C0, C1 and F5 to FF end here, one byte at a time.
    return {std::nullopt, 1};
  }
  std::size_t length = 1;
  // A byte that does not fit is left out of the length, so the caller decodes it again as a lead:
  // E2 82 7A gives length 2, then z.
  for (std::size_t i = 0; i < needed; ++i) {
    if (offset + length >= text.size()) return {std::nullopt, length};
    const auto byte = static_cast<unsigned char>(text[offset + length]);
    // Only the first continuation byte has a narrowed range.
    if (!in_range(byte, i == 0 ? low : 0x80, i == 0 ? high : 0xBF)) return {std::nullopt, length};
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    ++length;
  }
  return {value, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8_at(text, i);
    if (!decoded.value) return false;
    i += decoded.length;
  }
  return true;
}

// Expects a value up to U+10FFFF that is no surrogate; no range is checked here.
void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8_at(text, i);
    if (decoded.value) {
      out.append(text.substr(i, decoded.length));
    } else {
      append_utf8(out, REPLACEMENT_CHARACTER);
    }
    i += decoded.length;
  }
  return out;
}

bool is_unicode_white_space(char32_t value) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(value), UCHAR_WHITE_SPACE) != 0; }

std::string_view trim_unicode_white_space_end(std::string_view text) noexcept {
  // Scans forward and remembers where the last character to keep ended. Ill-formed bytes count as
  // text and are kept.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8_at(text, i);
    i += decoded.length;
    if (!decoded.value || !is_unicode_white_space(*decoded.value)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_utf8_at(text, begin);
    if (!decoded.value || !is_unicode_white_space(*decoded.value)) break;
    begin += decoded.length;
  }
  return trim_unicode_white_space_end(text.substr(begin));
}

namespace {

bool shown_escaped(char32_t value) noexcept {
  const auto category = u_charType(static_cast<UChar32>(value));
  // ICU counts the line and paragraph separators as printable, so they are named separately.
  return !u_isprint(static_cast<UChar32>(value)) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8_at(text, i);
    // Ill-formed bytes are quoted as the replacement character.
    const char32_t value = decoded.value.value_or(REPLACEMENT_CHARACTER);
    switch (value) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (shown_escaped(value)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(value));
        } else {
          append_utf8(out, value);
        }
    }
    i += decoded.length;
  }
  out += '"';
  return out;
}

}  // namespace quorvel::cli
