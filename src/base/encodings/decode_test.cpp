#include <gtest/gtest.h>

#include "base/encodings/encoding_test_support.hpp"

#include <string>

#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

using namespace std::string_literals;

using testing::named;

TEST(Utf16Decoding, LeadingMarkStaysAsFeffAndIsReported) {
  const Decoded decoded = named("UTF-16LE").decode("\xFF\xFE\x41\x00"s);
  EXPECT_EQ(decoded.text, "\xEF\xBB\xBF" "A");
  EXPECT_EQ(decoded.encoding.name(), "UTF-16LE");
  EXPECT_EQ(decoded.replaced_bytes, 0u);
}

TEST(Utf16Decoding, WithoutMarkTheNameSaysSo) {
  const Decoded decoded = named("UTF-16LE").decode("\x41\x00"s);
  EXPECT_EQ(decoded.text, "A");
  EXPECT_EQ(decoded.encoding.name(), "UTF-16LE without BOM");
}

TEST(Utf16Decoding, MarkOfTheOtherOrderIsAnOrdinaryUnit) {
  const Decoded decoded = named("UTF-16LE").decode("\xFE\xFF\x00\x41"s);
  EXPECT_EQ(decoded.text, "\xEF\xBF\xBE\xE4\x84\x80");  // U+FFFE, U+4100
  EXPECT_EQ(decoded.encoding.name(), "UTF-16LE without BOM");
}

TEST(Utf16Decoding, BrokenSurrogatesAndOddBytesAreCounted) {
  struct Case {
    std::string bytes;
    std::string text;
    std::uint64_t replaced;
  };
  const Case cases[] = {
      {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", 0},                      // U+1F600
      {"\x3D\xD8\x41\x00"s, "\xEF\xBF\xBD" "A", 2},                      // lead without trail
      {"\x00\xDE\x41\x00"s, "\xEF\xBF\xBD" "A", 2},                      // lone trail
      {"\x41\x00\x3D\xD8"s, "A\xEF\xBF\xBD", 2},                         // lead at the end
      {"\x41\x00\x3D\xD8\x00"s, "A\xEF\xBF\xBD", 3},                     // lead and an odd byte: one error
      {"\x41\x00\x42"s, "A\xEF\xBF\xBD", 1},
  };
  for (const Case& c : cases) {
    const Decoded decoded = named("utf-16le").decode(c.bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.replaced_bytes, c.replaced);
  }
  EXPECT_EQ(named("utf-16be").decode("\xD8\x3D\xDE\x00"s).text, "\xF0\x9F\x98\x80");
}

TEST(Utf32Decoding, TrailingBytesBecomeOneReplacement) {
  const Decoded decoded = named("UTF-32LE").decode("\x41\x00\x00\x00\x42\x00"s);
  EXPECT_EQ(decoded.text, "A\xEF\xBF\xBD");
  EXPECT_EQ(decoded.replaced_bytes, 2u);
}

TEST(Utf32Decoding, MarkStaysAndSurrogatesAndLargeValuesAreReplaced) {
  const Decoded marked = named("utf-32be").decode("\x00\x00\xFE\xFF\x00\x00\x00\x41"s);
  EXPECT_EQ(marked.text, "\xEF\xBB\xBF" "A");
  EXPECT_EQ(marked.encoding.name(), "UTF-32BE");
  const Decoded bad = named("utf-32le").decode("\x00\xD8\x00\x00\x00\x00\x11\x00"s);
  EXPECT_EQ(bad.text, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(bad.replaced_bytes, 8u);
  EXPECT_EQ(bad.encoding.name(), "UTF-32LE without BOM");
}

TEST(Utf8Decoding, MarkStaysAndMaximalSubpartsAreReplacedOnceEach) {
  const Decoded decoded = TextEncoding::utf8().decode("\xEF\xBB\xBFok"s);
  EXPECT_EQ(decoded.text, "\xEF\xBB\xBFok");
  struct Case {
    std::string bytes;
    std::string text;
    std::uint64_t replaced;
  };
  const Case cases[] = {
      {"a\x80z"s, "a\xEF\xBF\xBDz", 1},
      {"a\xE2\x82z"s, "a\xEF\xBF\xBDz", 2},                           // cut three-byte character
      {"\xF0\x9F\x98"s, "\xEF\xBF\xBD", 3},                            // cut at the end
      {"\xED\xA0\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},    // surrogate: three errors
      {"\xC0\xAF"s, "\xEF\xBF\xBD\xEF\xBF\xBD", 2},                    // overlong
      {"\xF4\x90\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 4},
  };
  for (const Case& c : cases) {
    const Decoded d = TextEncoding::utf8().decode(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.replaced_bytes, c.replaced);
  }
}

// Where common converters part from the Standard, the Standard's mapping holds.
TEST(LegacyDecoding, FollowsTheStandardWhereConvertersDiffer) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    std::uint64_t replaced;
  };
  const Case cases[] = {
      {"iso-8859-1", "\x80\xE9"s, "\xE2\x82\xAC\xC3\xA9", 0},           // latin1 reads as windows-1252
      {"windows-1252", "\x81\x8D"s, "\xC2\x81\xC2\x8D", 0},             // unassigned bytes are C1 controls
      {"windows-1253", "\xAA"s, "\xEF\xBF\xBD", 1},                     // truly unmapped
      {"iso-8859-8-i", "\xE0"s, "\xD7\x90", 0},                        // same table as ISO-8859-8
      {"koi8-u", "\xAE\xBE"s, "\xD1\x9E\xD0\x8E", 0},                   // KOI8-RU letters ў Ў
      {"macintosh", "\x8E\xDB"s, "\xC3\xA9\xE2\x82\xAC", 0},
      {"x-user-defined", "A\x80\xFF"s, "A\xEF\x9E\x80\xEF\x9F\xBF", 0}, // U+F780, U+F7FF
      {"gb18030", "\x80"s, "\xE2\x82\xAC", 0},
      {"gbk", "\xD6\xD0"s, "\xE4\xB8\xAD", 0},                          // 中
      {"gb18030", "\x81\x30\x81\x30"s, "\xC2\x80", 0},                  // four-byte range
      {"gb18030", "\x90\x30\x81\x30"s, "\xF0\x90\x80\x80", 0},          // U+10000
      {"gb18030", "\x84\x31\xA5\x30"s, "\xEF\xBF\xBD", 4},              // past the last range
      {"gb18030", "\x81\x30\x41"s, "\xEF\xBF\xBD" "0A", 1},             // only the lead is lost
      {"big5", "\xA4\x40"s, "\xE4\xB8\x80", 0},                         // 一
      {"big5", "\x88\x62"s, "\xC3\x8A\xCC\x84", 0},                     // Ê̄: two code points
      {"big5", "\x87\x40"s, "\xE4\x8F\xB0", 0},                         // HKSCS row
      {"big5", "\xA4\x41\x80"s, "\xE4\xB9\x99\xEF\xBF\xBD", 1},
      {"big5", "\xA4"s, "\xEF\xBF\xBD", 1},
      {"shift_jis", "\x82\xA0\xB1"s, "\xE3\x81\x82\xEF\xBD\xB1", 0},    // あ ｱ
      {"shift_jis", "\x5C\x7E\x80"s, "\\~\xC2\x80", 0},
      {"shift_jis", "\xF0\x40"s, "\xEE\x80\x80", 0},                    // user-defined area
      {"shift_jis", "\x82\x41"s, "\xEF\xBF\xBD" "A", 1},
      {"euc-jp", "\xA4\xA2\x8E\xB1"s, "\xE3\x81\x82\xEF\xBD\xB1", 0},
      {"euc-jp", "\x8F\xB0\xA1"s, "\xE4\xB8\x82", 0},                   // JIS X 0212
      {"euc-jp", "\x8F\xB0\x41"s, "\xEF\xBF\xBD" "A", 2},
      {"euc-kr", "\xB0\xA1"s, "\xEA\xB0\x80", 0},                       // 가
      {"euc-kr", "\x81\x41"s, "\xEA\xB0\x82", 0},                       // windows-949 extension
      {"iso-2022-jp", "\x1B$B$\"\x1B(BA"s, "\xE3\x81\x82" "A", 0},
      {"iso-2022-jp", "\x1B(J\\~"s, "\xC2\xA5\xE2\x80\xBE", 0},
      {"iso-2022-jp", "\x1B(I1"s, "\xEF\xBD\xB1", 0},
      {"iso-2022-jp", "\x1B(B\x1B(BA"s, "\xEF\xBF\xBD" "A", 3},         // two escapes in a row
      {"iso-2022-jp", "A\x1B"s, "A\xEF\xBF\xBD", 1},
      {"iso-2022-jp", "\x0E"s, "\xEF\xBF\xBD", 1},
      {"iso-2022-jp", "\x1B$B$\x1B(BA"s, "\xEF\xBF\xBD" "A", 1},       // lead byte cut by an escape
      {"iso-2022-jp", "\x1B$B\x1B$"s, "\xEF\xBF\xBD\xEF\xBF\xBD", 2},  // escape cut by the end
      {"iso-2022-jp", "\x1B(Xa"s, "\xEF\xBF\xBD" "(Xa", 1},            // unknown escape: only ESC is lost
  };
  for (const Case& c : cases) {
    const Decoded d = named(c.name).decode(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.replaced_bytes, c.replaced) << c.name;
    EXPECT_EQ(d.encoding, named(c.name));
  }
}

TEST(EbcdicDecoding, LineFeedIsByte15AndNothingIsReplaced) {
  const Decoded decoded = named("IBM037").decode("\xC8\x85\x93\x93\x96\x15\x25"s);
  EXPECT_EQ(decoded.text, "Hello\n\xC2\x85");
  EXPECT_EQ(decoded.replaced_bytes, 0u);
  EXPECT_EQ(named("IBM1140").decode("\x9F"s).text, "\xE2\x82\xAC");
  EXPECT_EQ(named("IBM037").decode("\x9F"s).text, "\xC2\xA4");
  EXPECT_EQ(named("IBM500").decode("\x4A\x5A"s).text, "[]");
  EXPECT_EQ(named("IBM1047").decode("\xAD\xBD"s).text, "[]");
}

TEST(EbcdicDecoding, EveryByteRoundTrips) {
  for (const char* name : {"IBM037", "IBM500", "IBM1047", "IBM1140"}) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const TextEncoding encoding = named(name);
    const auto back = encoding.encode(encoding.decode(all).text);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(*back, all) << name;
  }
}

}  // namespace
}  // namespace quorvel::encodings

namespace quorvel::encodings {
namespace {

// Any bytes in any encoding: valid UTF-8 out, never more replaced bytes than were read.
TEST(AnyDecoding, ArbitraryBytesGiveValidTextInEveryEncoding) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<char>(state >> 16);
  };
  std::vector<TextEncoding> all;
  for (std::size_t i = 0; i < whatwg_encoding_count; ++i) all.emplace_back(static_cast<WhatwgEncoding>(i));
  all.emplace_back(TextEncoding::Utf16{true, true});
  all.emplace_back(TextEncoding::Utf16{false, true});
  all.emplace_back(TextEncoding::Utf32{true, true});
  all.emplace_back(TextEncoding::Ebcdic{CodePage::Ibm1047});
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const std::size_t size = static_cast<std::size_t>(round * 7 % 97);
    for (std::size_t i = 0; i < size; ++i) {
      // Escapes and lead bytes often, so that the multi-byte state machines are exercised.
      const char c = next();
      bytes.push_back(i % 5 == 0 ? "\x1B$(B\x8E\x8F\x81\xA1\x30"[static_cast<unsigned char>(c) % 9] : c);
    }
    for (const TextEncoding& encoding : all) {
      const Decoded decoded = encoding.decode(bytes);
      EXPECT_TRUE(is_valid_utf8(decoded.text)) << encoding.name();
      EXPECT_LE(decoded.replaced_bytes, bytes.size()) << encoding.name();
      // Single-byte text that decoded cleanly encodes back to the same bytes. The multi-byte
      // encodings decode some sequences they never write (Hong Kong extensions, user-defined
      // areas), and the Unicode forms write their mark.
      const auto whatwg = encoding.whatwg();
      const bool single_byte = whatwg ? *whatwg != WhatwgEncoding::Utf8 && *whatwg < WhatwgEncoding::Gbk
                                      : std::holds_alternative<TextEncoding::Ebcdic>(encoding.form());
      if (decoded.replaced_bytes == 0 && single_byte) {
        EXPECT_EQ(encoding.encode(decoded.text), bytes) << encoding.name();
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::encodings
