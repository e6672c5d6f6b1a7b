/*
 * Pins down the order in which decoding tries its readings: Unicode marks and shapes, UTF-8, the
 * caller's fallback, Mac OS Roman, then a legacy guess. Most inputs are a few hand-written bytes,
 * so each case reaches one known step. Where the guess itself matters, a lambda stands in for the
 * detector, fixing the answer and recording how often and with how many bytes it was called. The
 * large-input cases use those records to tell sampled calls from a call on the whole input. The
 * last cases run the built-in detector on real text and compare the copying and in-place entry
 * points.
 */
#include "detection/sources/decode_detected.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::sources {
namespace {

using namespace std::string_literals;
using encodings::TextEncoding;
using encodings::WhatwgEncoding;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(DecodeDetected, PlainAsciiIsUtf8) {
  const auto decoded = decode_detected("hello\n");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "UTF-8");
  EXPECT_EQ(decoded->text, "hello\n");
}

// Ten intact two-byte letters outweigh the single FF, a byte that UTF-8 never uses. The text
// therefore stays UTF-8 with one replaced byte instead of going on to a legacy guess.
TEST(DecodeDetected, OneBadByteAmongAccentedLettersStaysUtf8) {
  const std::string bytes = repeat("\xC3\xA9", 5) + "\xFF" + repeat("\xC3\xA9", 5);
  const auto decoded = decode_detected(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "UTF-8");
  EXPECT_EQ(decoded->replaced_bytes, 1u);
}

// E2 82 begins a three-byte character whose last byte is absent, as when a read stops midway. The
// expected count is 2 because it counts input bytes replaced, not replacement characters written.
TEST(DecodeDetected, CharacterCutAtTheEndStaysUtf8) {
  const auto decoded = decode_detected("caf\xC3\xA9 \xE2\x82");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "UTF-8");
  EXPECT_EQ(decoded->replaced_bytes, 2u);
}

// The inputs need the s suffix: as plain C strings they would end at their first zero byte.
TEST(DecodeDetected, Utf16ByMarkOrShape) {
  const auto marked = decode_detected("\xFF\xFE\x41\x00"s);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->encoding.name(), "UTF-16LE");
  // The mark is kept in the text, re-encoded as the three UTF-8 bytes EF BB BF. The literal is
  // split because a hex escape would otherwise take the A as another digit.
  EXPECT_EQ(marked->text, "\xEF\xBB\xBF" "A");
  const auto bare = decode_detected("\x68\x00\x69\x00"s);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->encoding.name(), "UTF-16LE without BOM");
  EXPECT_EQ(bare->text, "hi");
}

// FF FE 00 00 is the UTF-32LE mark, and 00 00 11 00 after it is 0x110000, one past the last code
// point 10FFFF. The same bytes would read as UTF-16LE, so the case also shows that a mark which
// fails is not retried under another reading.
TEST(DecodeDetected, MarkThatDoesNotReadIsRefused) {
  const auto decoded = decode_detected("\xFF\xFE\x00\x00\x00\x00\x11\x00"s);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind(), errors::AppError::Kind::UnsupportedEncoding);
}

// 8E is é in Mac OS Roman. The input has carriage returns but no line feed, which is what selects
// this encoding, and the returns come back unconverted.
TEST(DecodeDetected, CarriageReturnsOnlyReadAsMacRoman) {
  const auto decoded = decode_detected("caf\x8E\rline\r");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "macintosh");
  EXPECT_EQ(decoded->text, "caf\xC3\xA9\rline\r");
}

// E9 followed by a line feed is not valid UTF-8, so both inputs get past the UTF-8 step and reach
// the fallback.
TEST(DecodeDetected, FallbackIsUsedWhenItDecodesCleanly) {
  const auto decoded = decode_detected("caf\xE9\n", TextEncoding(WhatwgEncoding::Iso8859_15));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "ISO-8859-15");
  // A fallback that leaves replacements gives way to the guess.
  const auto guessed = decode_detected("caf\xE9\n", TextEncoding::utf8(), [](std::string_view) {
    return WhatwgEncoding::Windows1252;
  });
  ASSERT_TRUE(guessed);
  EXPECT_EQ(guessed->encoding.name(), "windows-1252");
}

// A short input is handed to the detector once, with no sampling, hence the count of 1.
TEST(DecodeDetected, LatinOneTextGoesToTheLegacyGuess) {
  std::size_t calls = 0;
  const auto decoded = decode_detected("caf\xE9 cr\xE8me\nna\xEFve\n", std::nullopt, [&](std::string_view) {
    ++calls;
    return WhatwgEncoding::Windows1252;
  });
  ASSERT_TRUE(decoded);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(decoded->text, "caf\xC3\xA9 cr\xC3\xA8me\nna\xC3\xAFve\n");
  // The built-in detector also reads it as a Western encoding.
  const auto real = decode_detected(repeat("Le caf\xE9 est tr\xE8s chaud et la cr\xE8me br\xFBl\xE9" "e aussi.\n", 20));
  ASSERT_TRUE(real);
  EXPECT_EQ(real->replaced_bytes, 0u);
  EXPECT_NE(real->text.find("caf\xC3\xA9"), std::string::npos);
}

// FF cannot start a character in EUC-KR, so the forced guess would leave a replacement. A guess,
// unlike damaged UTF-8, is not accepted with replacements: the result is an error.
TEST(DecodeDetected, GuessThatLeavesReplacementsIsRefused) {
  const auto decoded = decode_detected("a\xFF\n", std::nullopt, [](std::string_view) { return WhatwgEncoding::EucKr; });
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind(), errors::AppError::Kind::UnsupportedEncoding);
}

// The detector answers KOI8-U both times, so any difference in the result comes from the
// adjustment made after the guess.
TEST(DecodeDetected, Koi8UWithoutUkrainianLettersIsKoi8R) {
  // "Привет, мир" in KOI8-R: no byte of the Ukrainian letters.
  const std::string russian = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2\n";
  const auto decoded = decode_detected(russian, std::nullopt, [](std::string_view) { return WhatwgEncoding::Koi8U; });
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->encoding.name(), "KOI8-R");
  // A6 is a Ukrainian letter in KOI8-U, and this one byte is enough to keep the guess as it was.
  const std::string ukrainian = russian + "\xA6\n";  // і
  const auto kept = decode_detected(ukrainian, std::nullopt, [](std::string_view) { return WhatwgEncoding::Koi8U; });
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->encoding.name(), "KOI8-U");
}

// The GBK change does not depend on the data, so empty data suffices; Shift_JIS shows that other
// guesses pass through.
TEST(DecodeDetected, GbkGuessBecomesGb18030) {
  EXPECT_EQ(adjusted_guess(WhatwgEncoding::Gbk, ""), WhatwgEncoding::Gb18030);
  EXPECT_EQ(adjusted_guess(WhatwgEncoding::ShiftJis, ""), WhatwgEncoding::ShiftJis);
}

TEST(DecodeDetected, LargeInputsAreGuessedFromTwoSamples) {
  // A line is 112 bytes with its line feed and a plain one 101. The loop stops at 14,769 pairs, or
  // 3,145,797 bytes, of which the lines with high bytes make up 1,654,128. That is 1.57 times 1
  // MiB, which rounds down to a step of 1, so the spread sample holds all of them.
  const std::string line = "na\xEFve caf\xE9 " + repeat("x", 100) + "\n";
  const std::string plain = repeat("y", 100) + "\n";
  std::string bytes;
  while (bytes.size() < 3 * 1'048'576) bytes += line + plain;
  std::vector<std::size_t> sizes;
  const auto decoded = decode_detected(bytes, std::nullopt, [&](std::string_view sample) {
    sizes.push_back(sample.size());
    return WhatwgEncoding::Windows1252;
  });
  ASSERT_TRUE(decoded);
  ASSERT_EQ(sizes.size(), 2u);  // the samples agreed: the whole input was never fed
  // Only lines with high bytes are sampled: the leading sample stops after the line crossing
  // 1 MiB; the spread one takes every k-th line, k being the kept length over 1 MiB (here 1).
  const std::size_t kept = bytes.size() / (line.size() + plain.size()) * line.size();
  EXPECT_GE(sizes[0], 1'048'576u);
  EXPECT_LE(sizes[0], 1'048'576u + line.size());
  EXPECT_EQ(sizes[1], kept);
}

// Every line here has a high byte, so none is dropped from sampling. The detector contradicts
// itself between the first and second call, which forces a third call on all the bytes.
TEST(DecodeDetected, DisagreeingSamplesFeedTheWholeInput) {
  std::string bytes;
  while (bytes.size() < 2 * 1'048'576 + 10) bytes += "caf\xE9\n";
  std::vector<std::size_t> sizes;
  const auto decoded = decode_detected(bytes, std::nullopt, [&](std::string_view sample) {
    sizes.push_back(sample.size());
    // The size was pushed just before, so a count of 1 means this is the first call.
    return sizes.size() == 1 ? WhatwgEncoding::Windows1252 : WhatwgEncoding::Iso8859_2;
  });
  ASSERT_TRUE(decoded);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[2], bytes.size());
  EXPECT_EQ(decoded->encoding.name(), "ISO-8859-2");
}

// Here the two samples agree, but on EUC-KR, which cannot read FF. The failed decode, not a
// disagreement, causes the third call, and windows-1252 has a character for both E9 and FF.
TEST(DecodeDetected, LargeInputWithABadSampledGuessIsGuessedAgainWhole) {
  std::string bytes;
  while (bytes.size() < 2 * 1'048'576 + 10) bytes += "caf\xE9 \xFF\n";
  std::vector<std::size_t> sizes;
  const auto decoded = decode_detected(bytes, std::nullopt, [&](std::string_view sample) {
    sizes.push_back(sample.size());
    return sizes.size() <= 2 ? WhatwgEncoding::EucKr : WhatwgEncoding::Windows1252;
  });
  ASSERT_TRUE(decoded);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[2], bytes.size());
  EXPECT_EQ(decoded->encoding.name(), "windows-1252");
}

TEST(LegacyGuess, DetectorAnswersMapThroughTheLabels) {
  const std::string sjis = repeat("\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD\x82\xC5\x82\xB7\x81\x42\n", 30);
  EXPECT_EQ(legacy_guess(sjis), WhatwgEncoding::ShiftJis);
  // With no bytes to judge, the guess is windows-1252.
  EXPECT_EQ(legacy_guess(""), WhatwgEncoding::Windows1252);
}

// Texts written in a legacy encoding come back as that encoding (or its superset).
TEST(LegacyGuess, CommonLegacyTextsAreRecognized) {
  // The text is held in UTF-8 and encoded by name during the test. The expected value may differ
  // from that name: bytes written as gbk are expected back as gb18030, because detected_encoding
  // adjusts the guess.
  struct Case {
    const char* encoding;
    std::string text;
    WhatwgEncoding expected;
  };
  const std::string russian =
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 - \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 "
      "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD0\xB8, \xD0\xBA\xD1\x80\xD1\x83\xD0\xBF\xD0\xBD\xD0\xB5\xD0\xB9\xD1\x88\xD0\xB8\xD0\xB9 "
      "\xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4 \xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD1\x8B.\n";
  const std::string chinese =
      "\xE4\xB8\xAD\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91\xE5\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD\xE6\x98\xAF\xE4\xB8\x80\xE4\xB8\xAA"
      "\xE5\x9B\xBD\xE5\xAE\xB6\xEF\xBC\x8C\xE9\xA6\x96\xE9\x83\xBD\xE6\x98\xAF\xE5\x8C\x97\xE4\xBA\xAC\xE3\x80\x82\n";
  const std::string korean =
      "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD\xEC\x9D\x98 \xEC\x88\x98\xEB\x8F\x84\xEB\x8A\x94 "
      "\xEC\x84\x9C\xEC\x9A\xB8\xEC\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\xEB\xA5\xBC "
      "\xEB\xB0\xB0\xEC\x9B\x81\xEB\x8B\x88\xEB\x8B\xA4.\n";
  const Case cases[] = {
      {"windows-1251", russian, WhatwgEncoding::Windows1251},
      {"koi8-r", russian, WhatwgEncoding::Koi8R},
      {"gbk", chinese, WhatwgEncoding::Gb18030},
      {"euc-kr", korean, WhatwgEncoding::EucKr},
  };
  for (const Case& c : cases) {
    // Each name must be one that from_name knows, as its result is dereferenced at once. Repeating
    // the text 20 times gives the detector more than a single sentence to judge.
    const auto bytes = TextEncoding::from_name(c.encoding)->encode(repeat(c.text, 20));
    ASSERT_TRUE(bytes) << c.encoding;
    EXPECT_EQ(detected_encoding(*bytes, *bytes), c.expected) << c.encoding;
  }
}

// Giving up the bytes must not change what they decode to, whichever way they are detected.
TEST(DecodeDetected, InPlaceDecodesAsTheCopy) {
  // The inputs cover empty text, plain and marked UTF-8, a cut character, UTF-16 with and without
  // a mark, a mark that is refused, an embedded zero byte and legacy bytes. Strings with zero
  // bytes need the s suffix to keep their full length.
  const std::vector<std::string> inputs = {"",
                                           "hello\n",
                                           "\xEF\xBB\xBFhello\r\n",
                                           "caf\xC3\xA9\n",
                                           "caf\xC3\xA9 \xE2\x82",
                                           "\xFF\xFE\x41\x00"s,
                                           "\x68\x00\x69\x00"s,
                                           "\xFF\xFE\x00\x00\x00\x00\x11\x00"s,
                                           "a\0b\n"s,
                                           "caf\xE9 cr\xE8me\nna\xEFve\n",
                                           "caf\x8E\rline\r"};
  for (const std::string& input : inputs) {
    const auto copied = decode_detected(input, TextEncoding(WhatwgEncoding::Iso8859_15));
    // The temporary copy is what gets given up, so input stays intact for the failure message.
    const auto moved = decode_detected_in_place(std::string(input), TextEncoding(WhatwgEncoding::Iso8859_15));
    // Both must succeed or fail together; this has to hold before either result is dereferenced
    // below.
    ASSERT_EQ(bool(copied), bool(moved)) << input;
    if (copied) {
      EXPECT_EQ(*copied, *moved) << input;
    }
  }
}

}  // namespace
}  // namespace quorvel::sources
