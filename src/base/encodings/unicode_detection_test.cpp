/*
 * Checks the detection of UTF-16 and UTF-32 on small byte strings built by hand or by the helpers.
 * Most cases go through detected_name, which turns the answer into the encoding's name, so that
 * one comparison covers form, byte order and mark. The last test calls reads_as_text directly to
 * vary strictness and the end of input.
 */
#include "base/encodings/unicode_detection.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::encodings {
namespace {

using namespace std::literals;

// Writes the low byte first by arithmetic, so the result does not depend on the byte order of the
// machine.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// Turns little-endian units into big-endian ones and back; an odd last byte stays where it is.
std::string swap_pairs(std::string bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

std::optional<std::string> detected_name(std::string_view bytes, bool whole = true) {
  auto encoding = detect_unicode(bytes, whole);
  if (!encoding) return std::nullopt;
  return encoding->name();
}

TEST(DetectUnicode, PlainAsciiHasNoAnswer) { EXPECT_EQ(detected_name("hello"), std::nullopt); }

TEST(DetectUnicode, Utf16WithoutMarkByShape) {
  const std::string hello = "\x68\x00\x65\x00\x6C\x00\x6C\x00\x6F\x00"s;
  EXPECT_EQ(detected_name(hello), "UTF-16LE without BOM");
  EXPECT_EQ(detected_name(swap_pairs(hello)), "UTF-16BE without BOM");
  // Cut to an odd length, a short whole file is refused; a part of a file is not.
  EXPECT_EQ(detected_name(hello.substr(0, 7)), std::nullopt);
  EXPECT_EQ(detected_name(hello.substr(0, 7), false), "UTF-16LE without BOM");
}

TEST(DetectUnicode, OddLengthIsAcceptedFromSixtyFourBytes) {
  // 51 characters make 102 bytes, and the added byte makes 103. That is past the limit of 64, so
  // the odd byte is ignored.
  std::string text = utf16le(u"The quick brown fox jumps over the lazy dog, twice.");
  text.push_back('x');
  ASSERT_GE(text.size(), 64u);
  EXPECT_EQ(detected_name(text), "UTF-16LE without BOM");
}

TEST(DetectUnicode, ControlCharactersNeedAMark) {
  const std::string text = utf16le(u"ab\u0001cd");
  EXPECT_EQ(detected_name(text), std::nullopt);
  EXPECT_EQ(detected_name("\xFF\xFE"s + text), "UTF-16LE");
  // The sv suffix keeps the whole literal; without it the view would end at the NUL.
  EXPECT_EQ(detected_name("\xFF\xFE"s + utf16le(u"a\u0000b"sv)), std::nullopt);  // NUL is refused even so
}

TEST(DetectUnicode, MarksDecideTheForm) {
  EXPECT_EQ(detected_name("\xFF\xFE\x00\x00\x41\x00\x00\x00"s), "UTF-32LE");
  EXPECT_EQ(detected_name("\x00\x00\xFE\xFF\x00\x00\x00\x41"s), "UTF-32BE");
  EXPECT_EQ(detected_name("\xFE\xFF\x00\x41"s), "UTF-16BE");
  // A mark alone leaves no units to check, and empty text reads.
  EXPECT_EQ(detected_name("\xFF\xFE"s), "UTF-16LE");
  // 00 DC is the unit 0xDC00, a trail surrogate with no lead before it.
  EXPECT_EQ(detected_name("\xFF\xFE\x00\xDC"s), std::nullopt);  // a mark that does not read: no other try
}

TEST(DetectUnicode, Utf32WithoutMark) {
  // The last unit is U+1F63D, whose second byte is 01, so 3 of 4 units have a zero there: just
  // enough.
  const std::string text = "h\0\0\0i\0\0\0!\0\0\0\x3D\xF6\x01\0"s;
  EXPECT_EQ(detected_name(text), "UTF-32LE without BOM");
  std::string big;
  for (std::size_t i = 0; i < text.size(); i += 4) big += std::string{text[i + 3], text[i + 2], text[i + 1], text[i]};
  EXPECT_EQ(detected_name(big), "UTF-32BE without BOM");
}

TEST(DetectUnicode, MostlyNonLatinUtf16NeedsToBeInvalidUtf8) {
  // Few zero high bytes: valid UTF-8 bytes with a stray NUL are not taken for UTF-16.
  std::string cjk = utf16le(u"\u4E2D\u6587\u6587\u5B57\u6587\u5B57\u6587\u5B57a");
  // Only the final "a" has a zero high byte, 1 unit in 9, so the UTF-8 check is reached; it fails
  // on a stray 0x87, and the UTF-16 reading stands.
  EXPECT_EQ(detected_name(cjk), "UTF-16LE without BOM");
  const std::string utf8_with_nul = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" "a\x00"s;
  // The 8 units hold one zero high byte, but the 16 bytes are valid UTF-8, NUL included. In the
  // other byte order no high byte is zero.
  EXPECT_EQ(detected_name(utf8_with_nul), std::nullopt);
}

TEST(ReadsAsText, StrictnessAndEndOfInput) {
  const std::string text = utf16le(u"a\u001Bb\u0085\t");
  EXPECT_TRUE(reads_as_text(text, UnicodeForm::Utf16, false, true, true));
  EXPECT_FALSE(reads_as_text(utf16le(u"a\u007F"), UnicodeForm::Utf16, false, true, true));
  EXPECT_TRUE(reads_as_text(utf16le(u"a\u007F"), UnicodeForm::Utf16, false, true, false));
  // A lead surrogate at the end is cut-off text unless the bytes are the whole file.
  const std::string cut = utf16le(u"ab") + "\x3D\xD8"s;
  EXPECT_FALSE(reads_as_text(cut, UnicodeForm::Utf16, false, true, true));
  EXPECT_TRUE(reads_as_text(cut, UnicodeForm::Utf16, false, false, true));
  // Empty input has no unit to refuse.
  EXPECT_TRUE(reads_as_text("", UnicodeForm::Utf32, false, true, true));
}

}  // namespace
}  // namespace quorvel::encodings
