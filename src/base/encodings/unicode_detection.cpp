/*
 * Decides from raw bytes whether they are UTF-16 or UTF-32 text, and in which byte order. A
 * byte-order mark is tried first and settles the matter: if the bytes after it do not read, there
 * is no answer and no other try. Without a mark, bytes that hold a NUL go through the shape tests,
 * UTF-32 before UTF-16 and little-endian before big-endian. These count zero bytes by position,
 * then hand the bytes to the strict unit-by-unit check, which marked text passes in its looser
 * form.
 */
#include "base/encodings/unicode_detection.hpp"

#include <cstdint>
#include <cstring>

#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

// The lengths are given because these marks hold NUL bytes, at which a plain literal would be
// measured short. The little-endian UTF-32 mark begins with the UTF-16 one, so it has to be tested
// first.
constexpr std::string_view utf32le_mark("\xFF\xFE\x00\x00", 4);
constexpr std::string_view utf32be_mark("\x00\x00\xFE\xFF", 4);
constexpr std::string_view utf16le_mark("\xFF\xFE", 2);
constexpr std::string_view utf16be_mark("\xFE\xFF", 2);

// A whole file this short with a cut-off unit is not taken for UTF-16 or UTF-32 text.
constexpr std::size_t min_bytes_with_partial_unit = 64;

std::uint8_t at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

bool acceptable(char32_t c, bool strict) {
  if (c == 0) return false;
  if (!strict) return true;
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  return !control || (c >= 0x09 && c <= 0x0D) || c == 0x1B || c == 0x85;
}

// The caller ensures that i + 1 is inside the bytes. For example, 41 00 is 0x0041 in little-endian
// order and 0x4100 in big-endian order.
char16_t unit16(std::string_view bytes, std::size_t i, bool big_endian) {
  return static_cast<char16_t>(big_endian ? (at(bytes, i) << 8 | at(bytes, i + 1)) : (at(bytes, i + 1) << 8 | at(bytes, i)));
}

char32_t unit32(std::string_view bytes, std::size_t i, bool big_endian) {
  const char32_t b0 = at(bytes, i), b1 = at(bytes, i + 1), b2 = at(bytes, i + 2), b3 = at(bytes, i + 3);
  return big_endian ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
}

// The checks of reads_as_text on whole units only, without building the text.
bool utf16_reads(std::string_view bytes, bool big_endian, bool final_input, bool strict) {
  // The size must be even, or the last unit would be read past the end; reads_as_text cuts off a
  // partial unit beforehand.
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; i += 2) {
    const char16_t u = unit16(bytes, i, big_endian);
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= size) return !final_input;  // cut off at the end
      const char16_t next = unit16(bytes, i + 2, big_endian);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      i += 2;
      continue;  // above U+FFFF: never a control character
    }
    if (!acceptable(u, strict)) return false;
  }
  return true;
}

// Unlike UTF-16, one unit is one character, so nothing can be left half read at the end and no
// final_input is needed. The size must be a multiple of four.
bool utf32_reads(std::string_view bytes, bool big_endian, bool strict) {
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const char32_t c = unit32(bytes, i, big_endian);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || !acceptable(c, strict)) return false;
  }
  return true;
}

bool contains_nul(std::string_view bytes) { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }

// Needs at least two units. The top byte must be zero in every unit, since code points end at
// 0x10FFFF, and the second byte in at least three quarters of them, which holds when most
// characters are below U+10000. With 4 units of which 3 have a zero second byte, 12 >= 12 passes.
bool utf32_candidate(std::string_view bytes, bool big_endian, bool whole) {
  const std::size_t units = bytes.size() / 4;
  if (bytes.size() < 8) return false;
  std::size_t second_zero = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const std::size_t i = u * 4;
    const std::uint8_t most = big_endian ? at(bytes, i) : at(bytes, i + 3);
    const std::uint8_t second = big_endian ? at(bytes, i + 1) : at(bytes, i + 2);
    if (most != 0) return false;
    if (second == 0) ++second_zero;
  }
  if (second_zero * 4 < units * 3) return false;
  return reads_as_text(bytes, UnicodeForm::Utf32, big_endian, whole, true);
}

// Valid UTF-8, or valid UTF-8 but for a character cut off at the very end.
bool utf8_but_for_the_end(std::string_view bytes) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return true;
  // The step at the first invalid byte must be a truncated character that reaches exactly to the
  // end; a bad sequence with more bytes after it fails.
  const Utf8Step step = utf8_step(bytes, valid);
  return step.truncated && valid + step.length == bytes.size();
}

bool utf16_candidate(std::string_view bytes, bool big_endian, bool whole) {
  const std::size_t units = bytes.size() / 2;
  if (bytes.size() < 4) return false;
  std::size_t high_zero = 0;
  std::size_t low_zero = 0;
  for (std::size_t u = 0; u < units; ++u) {
    const std::uint8_t high = big_endian ? at(bytes, u * 2) : at(bytes, u * 2 + 1);
    const std::uint8_t low = big_endian ? at(bytes, u * 2 + 1) : at(bytes, u * 2);
    high_zero += high == 0;
    low_zero += low == 0;
  }
  // Text with some Latin characters, spaces or line ends has zero high bytes: at least one unit in
  // 32 must have one, and zero low bytes may be at most an eighth as many. "hello" in
  // little-endian order gives 5 and 0 and passes; taken as big-endian it has no zero high byte and
  // fails.
  if (high_zero == 0 || high_zero * 32 < units || low_zero * 8 > high_zero) return false;
  // Below three quarters of zero high bytes the evidence is weak, so a valid UTF-8 reading wins.
  if (high_zero * 4 < units * 3 && utf8_but_for_the_end(bytes)) return false;
  return reads_as_text(bytes, UnicodeForm::Utf16, big_endian, whole, true);
}

}  // namespace

bool starts_with_unicode_mark(std::string_view bytes) {
  return bytes.starts_with(utf16le_mark) || bytes.starts_with(utf16be_mark) || bytes.starts_with(utf32be_mark);
}

bool reads_as_text(std::string_view bytes, UnicodeForm form, bool big_endian, bool whole, bool strict) {
  if (form == UnicodeForm::Utf16) {
    // FF FE 00 00 is not stripped here: read as UTF-16, its second unit is NUL, so the text is
    // refused.
    if (big_endian ? bytes.starts_with(utf16be_mark) : (bytes.starts_with(utf16le_mark) && !bytes.starts_with(utf32le_mark))) {
      bytes.remove_prefix(2);
    }
  } else if (bytes.starts_with(big_endian ? utf32be_mark : utf32le_mark)) {
    bytes.remove_prefix(4);
  }
  const std::size_t unit = form == UnicodeForm::Utf16 ? 2 : 4;
  const std::size_t partial = bytes.size() % unit;
  // The size is measured after the mark is gone.
  if (whole && partial > 0 && bytes.size() < min_bytes_with_partial_unit) return false;
  bytes.remove_suffix(partial);
  // Once a partial unit is cut off, the input counts as unfinished, so a lead surrogate just
  // before the cut is accepted even in a whole file.
  const bool final_input = whole && partial == 0;
  return form == UnicodeForm::Utf16 ? utf16_reads(bytes, big_endian, final_input, strict)
                                    : utf32_reads(bytes, big_endian, strict);
}

std::optional<TextEncoding> detect_unicode(std::string_view bytes, bool whole) {
  // A mark is strong evidence, so the check is not strict: control characters pass and NUL alone
  // among them is refused.
  auto marked = [&](UnicodeForm form, bool big_endian) -> std::optional<TextEncoding> {
    if (!reads_as_text(bytes, form, big_endian, whole, false)) return std::nullopt;
    if (form == UnicodeForm::Utf16) return TextEncoding(TextEncoding::Utf16{big_endian, true});
    return TextEncoding(TextEncoding::Utf32{big_endian, true});
  };
  if (bytes.starts_with(utf32le_mark)) return marked(UnicodeForm::Utf32, false);
  if (bytes.starts_with(utf32be_mark)) return marked(UnicodeForm::Utf32, true);
  if (bytes.starts_with(utf16le_mark)) return marked(UnicodeForm::Utf16, false);
  if (bytes.starts_with(utf16be_mark)) return marked(UnicodeForm::Utf16, true);
  // Unmarked UTF-16 without a single zero byte gets no answer.
  if (!contains_nul(bytes)) return std::nullopt;
  if (utf32_candidate(bytes, false, whole)) return TextEncoding(TextEncoding::Utf32{false, false});
  if (utf32_candidate(bytes, true, whole)) return TextEncoding(TextEncoding::Utf32{true, false});
  if (utf16_candidate(bytes, false, whole)) return TextEncoding(TextEncoding::Utf16{false, false});
  if (utf16_candidate(bytes, true, whole)) return TextEncoding(TextEncoding::Utf16{true, false});
  return std::nullopt;
}

}  // namespace quorvel::encodings
