/*
 * Decides which characters count as punctuation, which marks belong to a number, and how
 * typographic characters look in plain ASCII. The first two answer for one character at a time,
 * while without_typography rewrites a whole text, jumping between candidate lead bytes and asking
 * plain_form about each character found.
 */
#include "engines/text/character_tables.hpp"

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::text {

bool is_punctuation(char32_t c) noexcept {
  if (c < 0x80) {
    return (c >= 0x21 && c <= 0x23) || (c >= 0x26 && c <= 0x2A) || (c >= 0x2C && c <= 0x2F) || c == 0x3A ||
           c == 0x3B || c == 0x3F || c == 0x40 || (c >= 0x5B && c <= 0x5D) || c == 0x5F || c == 0x7B || c == 0x7D;
  }
  // The ranges from 0xFF01 to 0xFF5D are the ASCII ones above moved up by 0xFEE0, with the same
  // gaps, so a change to one set belongs in the other too.
  return c == 0xA1 || c == 0xA7 || c == 0xAB || c == 0xB6 || c == 0xB7 || c == 0xBB || c == 0xBF || c == 0x060C ||
         c == 0x061B || c == 0x061F || c == 0x0964 || c == 0x0965 || (c >= 0x2010 && c <= 0x2027) ||
         (c >= 0x2032 && c <= 0x2043) || (c >= 0x2045 && c <= 0x2051) || (c >= 0x2053 && c <= 0x205E) ||
         (c >= 0x2E00 && c <= 0x2E4F) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0x3014 && c <= 0x301F) || c == 0x30FB || (c >= 0xFF01 && c <= 0xFF03) ||
         (c >= 0xFF06 && c <= 0xFF0A) || (c >= 0xFF0C && c <= 0xFF0F) || c == 0xFF1A || c == 0xFF1B ||
         c == 0xFF1F || c == 0xFF20 || (c >= 0xFF3B && c <= 0xFF3D) || c == 0xFF3F || c == 0xFF5B || c == 0xFF5D ||
         (c >= 0xFF5F && c <= 0xFF65);
}

bool number_punctuation(std::optional<char32_t> before, char32_t mark, std::optional<char32_t> after) noexcept {
  const bool numeric_after = after && encodings::is_numeric(*after);
  if (mark == '.' || mark == ',') return before && encodings::is_numeric(*before) && numeric_after;
  // The minus of " -5" belongs to its number, but the hyphens of "x-5" and "2024-01" do not, as an
  // alphanumeric character stands before them.
  if (mark == '-') return numeric_after && (!before || !encodings::is_alphanumeric(*before));
  return false;
}

namespace {

// The plain form of a typographic character, or empty when it has none.
std::string_view plain_form(char32_t c) {
  // A new case must lie in U+0080 to U+00BF or U+2000 to U+2FFF, the characters led by C2 and E2;
  // without_typography would never ask about others.
  switch (c) {
    case 0x00A0:
    case 0x2007:
    case 0x202F: return " ";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212: return "-";
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033: return "\"";
    case 0x2026: return "...";
    default: return {};
  }
}

}  // namespace

std::optional<std::string> without_typography(std::string_view text) {
  // Every typographic character is encoded with a lead byte of C2 or E2.
  std::size_t pos = text.find_first_of("\xC2\xE2");
  std::size_t copied = 0;
  std::string out;
  bool changed = false;
  while (pos != std::string_view::npos) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    const std::string_view plain = plain_form(c.code_point);
    if (!plain.empty()) {
      // The input size is room enough, since no plain form is longer than the UTF-8 it replaces:
      // the ellipsis takes three bytes either way.
      if (!changed) out.reserve(text.size());
      changed = true;
      out.append(text.substr(copied, pos - copied));
      out.append(plain);
      copied = pos + c.length;
    }
    pos = text.find_first_of("\xC2\xE2", pos + c.length);
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace quorvel::comparison::text
