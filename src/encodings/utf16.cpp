/*
 * Converts between UTF-8 text and UTF-16 or UTF-32 bytes in either byte order. Decoding puts a
 * replacement character where the input is malformed and counts the input bytes it stands for, so
 * a caller can tell how much was lost. Encoding first drops one leading byte order mark from the
 * text and then writes its own if asked, which keeps the mark from appearing twice.
 */
#include "encodings/internal/utf16.hpp"

#include <cstdint>

#include "encodings/internal/output_buffer.hpp"
#include "encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

// Reads two bytes unchecked, so pos + 1 must lie inside bytes.
char16_t unit_at(std::string_view bytes, std::size_t pos, bool big_endian) {
  const auto first = static_cast<std::uint8_t>(bytes[pos]);
  const auto second = static_cast<std::uint8_t>(bytes[pos + 1]);
  return static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
}

bool is_lead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes 16 bits, so a code point above 0xFFFF must be split into surrogates first.
void put_unit(std::string& out, std::uint32_t unit, bool big_endian) {
  if (big_endian) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  } else {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

void put_unit32(std::string& out, char32_t c, bool big_endian) {
  const char bytes[] = {static_cast<char>(c >> 24), static_cast<char>((c >> 16) & 0xFF),
                        static_cast<char>((c >> 8) & 0xFF), static_cast<char>(c & 0xFF)};
  if (big_endian) {
    out.append(bytes, 4);
  } else {
    const char reversed[] = {bytes[3], bytes[2], bytes[1], bytes[0]};
    out.append(reversed, 4);
  }
}

// Counts input bytes, not replacement characters: one call may stand for several bytes.
void replace(Counted& result, std::uint64_t bytes) {
  result.text.append(replacement_character);
  result.replaced_bytes += bytes;
}

}  // namespace

Counted decode_utf16(std::string_view bytes, bool big_endian, bool final_input, std::string_view prefix) {
  Counted result;
  // A 16-bit unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two units.
  reserve_output(result.text, prefix.size() + bytes.size() / 2 * 3);
  result.text.append(prefix);
  // Rounds down to an even length, so that unit_at has both bytes; an odd last byte is dealt with
  // after the loop.
  const std::size_t whole = bytes.size() & ~std::size_t{1};
  std::size_t pos = 0;
  while (pos < whole) {
    const char16_t unit = unit_at(bytes, pos, big_endian);
    if (unit < 0x80) {
      result.text.push_back(static_cast<char>(unit));
      pos += 2;
      continue;
    }
    // A trail surrogate met here has no lead before it, because a valid pair is consumed in one
    // step below.
    if (is_trail(unit)) {
      replace(result, 2);
      pos += 2;
      continue;
    }
    if (!is_lead(unit)) {
      append_utf8(result.text, unit);
      pos += 2;
      continue;
    }
    // Without final_input the cut-off lead is neither written nor counted, as its trail may come
    // with later input.
    if (pos + 2 >= whole) {
      // A lead surrogate at the end, possibly followed by one odd byte.
      if (final_input) replace(result, bytes.size() - pos);
      return result;
    }
    const char16_t next = unit_at(bytes, pos + 2, big_endian);
    if (is_trail(next)) {
      // Each surrogate carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      append_utf8(result.text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
      pos += 4;
    } else {
      replace(result, 2);  // the next unit is read again on its own
      pos += 2;
    }
  }
  if (whole < bytes.size() && final_input) replace(result, 1);
  return result;
}

Counted decode_utf32(std::string_view bytes, bool big_endian) {
  Counted result;
  reserve_output(result.text, bytes.size());
  const std::size_t whole = bytes.size() & ~std::size_t{3};
  for (std::size_t pos = 0; pos < whole; pos += 4) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + pos);
    const char32_t c = big_endian ? (char32_t(b[0]) << 24 | char32_t(b[1]) << 16 | char32_t(b[2]) << 8 | b[3])
                                  : (char32_t(b[3]) << 24 | char32_t(b[2]) << 16 | char32_t(b[1]) << 8 | b[0]);
    // Surrogates are not characters in UTF-32, even in pairs, and Unicode ends at 0x10FFFF.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      replace(result, 4);
    } else {
      append_utf8(result.text, c);
    }
  }
  // One to three bytes left over become a single replacement.
  if (whole < bytes.size()) replace(result, bytes.size() - whole);
  return result;
}

std::string_view without_leading_bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

std::string encode_utf16(std::string_view text, bool big_endian, bool with_bom) {
  text = without_leading_bom(text);
  std::string out;
  // A UTF-8 byte needs at most two bytes in UTF-16, and the mark takes two more.
  out.reserve(text.size() * 2 + 2);
  if (with_bom) put_unit(out, 0xFEFF, big_endian);
  // The loop has no step of its own: next_code_point moves pos forward.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c < 0x10000) {
      put_unit(out, c, big_endian);
    } else {
      // The reverse of the decoding sum: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
      // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      put_unit(out, 0xD800 + ((c - 0x10000) >> 10), big_endian);
      put_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), big_endian);
    }
  }
  return out;
}

std::string encode_utf32(std::string_view text, bool big_endian, bool with_bom) {
  text = without_leading_bom(text);
  std::string out;
  out.reserve(text.size() * 4 + 4);
  if (with_bom) put_unit32(out, 0xFEFF, big_endian);
  for (std::size_t pos = 0; pos < text.size();) put_unit32(out, next_code_point(text, pos), big_endian);
  return out;
}

}  // namespace quorvel::encodings
