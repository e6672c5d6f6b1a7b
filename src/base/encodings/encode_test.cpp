/*
 * Checks the encoding of UTF-8 text: exact bytes where encodings disagree, the report on
 * characters that cannot be written, and round trips through decode. Most encodings are looked up
 * by label with the named helper. Expected bytes that contain zeros are written as std::string
 * literals, because a plain literal would end at the first zero.
 */
#include <gtest/gtest.h>

#include "base/encodings/encoding_test_support.hpp"

#include <string>

#include "base/encodings/internal/whatwg_indexes.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

using namespace std::string_literals;

using testing::named;

// The euro sign has a different byte in each of the first two encodings and none in IBM037. There
// the report puts it at column 2, as columns start at 1 and "a" takes the first.
TEST(Encoding, EuroSignByEncoding) {
  EXPECT_EQ(named("windows-1252").encode("\xE2\x82\xAC"), "\x80"s);
  EXPECT_EQ(named("IBM1140").encode("\xE2\x82\xAC"), "\x9F"s);
  const auto failure = named("IBM037").encode("a\xE2\x82\xAC");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().encoding, "IBM037");
  EXPECT_EQ(failure.error().total, 1u);
  ASSERT_EQ(failure.error().characters.size(), 1u);
  EXPECT_EQ(failure.error().characters[0],
            (UnrepresentableCharacter{"\xE2\x82\xAC", "U+20AC", 1, 2}));
}

// Byte 0x9F is the one place where these two pages are told apart here: the euro sign in IBM1140,
// the currency sign in IBM037.
TEST(Encoding, Ibm1140HasNoCurrencySign) {
  EXPECT_FALSE(named("IBM1140").encode("\xC2\xA4"));
  EXPECT_EQ(named("IBM037").encode("\xC2\xA4"), "\x9F"s);
}

// Line feed must become 0x15, the byte that decoding reads as a line feed; 0x25 belongs to U+0085.
TEST(Encoding, EbcdicLineFeedIsByte15) { EXPECT_EQ(named("cp037").encode("A\n"), "\xC1\x15"s); }

TEST(Encoding, ListsFiveOfSevenUnrepresentableCharacters) {
  // Seven Greek letters of two bytes each. The fifth is CE B5 at column 5, though it starts at
  // byte 8.
  const auto failure = named("windows-1252").encode("\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().total, 7u);
  ASSERT_EQ(failure.error().characters.size(), 5u);
  EXPECT_EQ(failure.error().characters[4].character, "\xCE\xB5");
  EXPECT_EQ(failure.error().characters[4].column, 5u);
}

TEST(Encoding, LinesCountEveryKindOfBreakOnce) {
  struct Case {
    std::string text;
    std::uint64_t line;
    std::uint64_t column;
  };
  const Case cases[] = {
      {"a\r\nb\r\ncd\xE2\x98\x83", 3, 3},
      {"a\rb\n\xE2\x98\x83", 3, 1},
      {"\r\r\n\xE2\x98\x83", 3, 1},
      {"\xC3\xA9\xC3\xA9\xE2\x98\x83", 1, 3},  // columns count characters, not bytes
  };
  for (const Case& c : cases) {
    const auto failure = named("iso-8859-1").encode(c.text);
    ASSERT_FALSE(failure);
    const auto& character = failure.error().characters.at(0);
    EXPECT_EQ(character.code, "U+2603");
    EXPECT_EQ(character.line, c.line);
    EXPECT_EQ(character.column, c.column);
  }
}

TEST(Encoding, CodeHasAtLeastFourUpperCaseDigits) {
  // The first character needs five digits, which shows that four is a minimum width and not a
  // fixed one.
  const auto failure = named("ascii").encode("\xF0\x9F\x98\x80\xE2\x80\xA8");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().characters[0].code, "U+1F600");
  EXPECT_EQ(failure.error().characters[1].code, "U+2028");
}

// A mark in the text and the mark of the encoding must not add up: with a mark one is written, and
// without BOM the one in the text is dropped.
TEST(Encoding, Utf16AndUtf32WriteTheMarkOnce) {
  EXPECT_EQ(named("UTF-16BE").encode("A"), "\xFE\xFF\x00\x41"s);
  EXPECT_EQ(named("UTF-16BE").encode("\xEF\xBB\xBF" "A"), "\xFE\xFF\x00\x41"s);
  EXPECT_EQ(named("UTF-16LE without BOM").encode("\xEF\xBB\xBF" "A"), "\x41\x00"s);
  // U+1F600 less 0x10000 is 0xF600, which splits into the surrogates D83D and DE00, each written
  // low byte first.
  EXPECT_EQ(named("UTF-16LE without BOM").encode("\xF0\x9F\x98\x80"), "\x3D\xD8\x00\xDE"s);
  EXPECT_EQ(named("UTF-32LE").encode("A"), "\xFF\xFE\x00\x00\x41\x00\x00\x00"s);
  EXPECT_EQ(named("UTF-32BE without BOM").encode("\xF0\x9F\x98\x80"), "\x00\x01\xF6\x00"s);
}

// UTF-8 hands the text back byte for byte, so a mark in it stays, unlike in UTF-16 without BOM.
TEST(Encoding, Utf8KeepsTheTextAndItsMark) {
  EXPECT_EQ(TextEncoding::utf8().encode("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a"s);
}

TEST(Encoding, MultiByteEncodingsFollowTheStandard) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  };
  // The iso-2022-jp rows also check its state. An escape is written only when the character set
  // changes, so "a" after the yen sign needs none, and text that ends outside ASCII is closed with
  // ESC ( B. In shift_jis the yen sign becomes 0x5C, which decodes as a backslash, so such text
  // does not round-trip.
  const Case cases[] = {
      {"gbk", "\xE2\x82\xAC\xE4\xB8\xAD", "\x80\xD6\xD0"s},
      {"gb18030", "\xE2\x82\xAC", "\xA2\xE3"s},
      {"gb18030", "\xC2\x80", "\x81\x30\x81\x30"s},
      {"gb18030", "\xF0\x90\x80\x80", "\x90\x30\x81\x30"s},
      {"gb18030", "\xEE\x9F\x87", "\x81\x35\xF4\x37"s},  // U+E7C7
      {"big5", "\xE4\xB8\x80", "\xA4\x40"s},
      {"big5", "\xE2\x95\x90", "\xF9\xF9"s},  // U+2550 takes its last pointer
      {"shift_jis", "\xE3\x81\x82\xEF\xBD\xB1\xC2\xA5\xE2\x88\x92", "\x82\xA0\xB1\x5C\x81\x7C"s},
      {"euc-jp", "\xE3\x81\x82\xEF\xBD\xB1", "\xA4\xA2\x8E\xB1"s},
      {"euc-kr", "\xEA\xB0\x80", "\xB0\xA1"s},
      {"iso-2022-jp", "A\xE3\x81\x82" "B", "A\x1B$B$\"\x1B(BB"s},
      {"iso-2022-jp", "\xC2\xA5" "a", "\x1B(J\\a\x1B(B"s},
      {"iso-2022-jp", "\xEF\xBD\xB1", "\x1B$B%\"\x1B(B"s},  // half-width katakana as full-width
      {"x-user-defined", "A\xEF\x9E\x80", "A\x80"s},
  };
  for (const Case& c : cases) {
    const auto bytes = named(c.name).encode(c.text);
    // ASSERT is needed because the next check reads the value, which a failed encode does not
    // have.
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_EQ(*bytes, c.bytes) << c.name;
  }
}

// Six code points stand at two pointers of the Big5 index; each is written with its last one,
// also in long runs of box-drawing characters (found by a table, not a scan per character).
TEST(Encoding, Big5DoubledCodePointsTakeTheirLastPointer) {
  const auto big5 = named("big5");
  std::string text;
  std::string expected;
  for (char32_t c : {U'\u2550', U'\u255E', U'\u2561', U'\u256A', U'\u5341', U'\u5345'}) {
    // Works out the expected pointer from the index itself by a full scan, where each later match
    // overwrites the earlier one.
    std::size_t last = 0;
    for (std::size_t p = 0; p < indexes::big5.size(); ++p)
      if (indexes::big5[p] == c) last = p;
    // A lead byte covers 157 trail positions, split in two runs with a gap between them. For
    // U+2550 the last pointer is 18991, which is 120 * 157 + 151, so the bytes are 120 + 0x81 = F9
    // and 151 + 0x62 = F9.
    const std::size_t trail = last % 157;
    const std::string bytes{static_cast<char>(last / 157 + 0x81), static_cast<char>(trail + (trail < 0x3F ? 0x40 : 0x62))};
    std::string one;
    append_utf8(one, c);
    EXPECT_EQ(big5.encode(one), bytes) << static_cast<std::uint32_t>(c);
    text += one;
    expected += bytes;
  }
  std::string long_text;
  std::string long_expected;
  // This makes one call with 120000 characters. Only the bytes are compared, so a slow lookup
  // would show as a long run and not as a failure.
  for (int i = 0; i < 20000; ++i) {
    long_text += text;
    long_expected += expected;
  }
  EXPECT_EQ(big5.encode(long_text), long_expected);
}

TEST(Encoding, WhatTheStandardRefusesIsUnrepresentable) {
  struct Case {
    const char* name;
    std::string text;
  };
  // One refused character fails the whole text, as in the euc-kr row, where only the second one is
  // missing. ISO-2022-JP refuses a raw escape because it would be read back as the start of a
  // switch between character sets.
  const Case cases[] = {
      {"gbk", "\xF0\x90\x80\x80"},           // no four-byte forms in GBK
      {"gb18030", "\xEE\x97\xA5"},           // U+E5E5
      {"big5", "\xE4\x8F\xB0"},              // HKSCS characters decode but do not encode
      {"iso-2022-jp", "\x1B"},
      {"shift_jis", "\xC3\xA9"},
      {"euc-kr", "\xE3\x81\x82\xF0\x9F\x98\x80"},
      {"x-user-defined", "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_FALSE(named(c.name).encode(c.text)) << c.name;
}

TEST(Encoding, SingleByteTablesRoundTrip) {
  for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
    const TextEncoding encoding(static_cast<WhatwgEncoding>(i));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const Decoded decoded = encoding.decode(all);
    // An encoding with unmapped bytes, such as windows-1253 with 0xAA, loses them in decoding and
    // cannot give them back, so it is left out.
    if (decoded.replaced_bytes != 0 || encoding.whatwg() == WhatwgEncoding::Utf8) continue;
    // This relies on the order of the enumeration: single-byte encodings must stand before Gbk to
    // be compared here.
    if (all.size() != 256 || i >= static_cast<std::size_t>(WhatwgEncoding::Gbk)) continue;
    EXPECT_EQ(encoding.encode(decoded.text), all) << encoding.name();
  }
}

}  // namespace
}  // namespace quorvel::encodings
