// The vectorised and unrolled paths against the plain ones and the Standard's decoders, on
// random, mangled and hand-placed inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/internal/single_byte.hpp"
#include "base/encodings/internal/utf16.hpp"
#include "base/encodings/reference_decoders_test_support.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

using testing::mangled_utf8;
using testing::random_utf8;
using testing::reference_utf16;
using testing::reference_utf8;
using testing::TestRandom;

std::vector<SimdLevel> supported_levels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Portable, SimdLevel::Sse42, SimdLevel::Avx2}) {
    if (simd_level_supported(level)) levels.push_back(level);
  }
  return levels;
}

// Every validator gives the plain validator's answer, which is where the Standard's decoder
// first replaces bytes.
void expect_same_prefix(std::string_view bytes) {
  const std::size_t first_error = reference_utf8(bytes).first_error;
  const std::size_t expected = first_error == std::string_view::npos ? bytes.size() : first_error;
  ASSERT_EQ(plain_valid_utf8_end(bytes, 0), expected) << ::testing::PrintToString(std::string(bytes));
  for (SimdLevel level : supported_levels()) {
    ASSERT_EQ(valid_utf8_prefix_at(level, bytes), expected)
        << simd_level_name(level) << " " << ::testing::PrintToString(std::string(bytes));
  }
  ASSERT_EQ(valid_utf8_prefix(bytes), expected);
}

// The same for inputs too many to run the Standard's decoder on each.
void expect_levels_agree(std::string_view bytes) {
  const std::size_t expected = plain_valid_utf8_end(bytes, 0);
  for (SimdLevel level : supported_levels()) {
    ASSERT_EQ(valid_utf8_prefix_at(level, bytes), expected)
        << simd_level_name(level) << " " << ::testing::PrintToString(std::string(bytes));
  }
}

void expect_standard_decoding(std::string_view bytes) {
  const auto expected = reference_utf8(bytes);
  const Counted decoded = decode_utf8(bytes);
  ASSERT_EQ(decoded.text, expected.text) << ::testing::PrintToString(std::string(bytes));
  ASSERT_EQ(decoded.replaced_bytes, expected.replaced_bytes);
}

TEST(Utf8FastPaths, ValidatorsAgreeOnRandomAndMangledText) {
  TestRandom random(1);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = random_utf8(random, random.below(700));
    expect_same_prefix(text);
    for (int changes : {1, 2, 8}) {
      const std::string broken = mangled_utf8(random, text, changes);
      expect_same_prefix(broken);
      expect_same_prefix(std::string_view(broken).substr(random.below(broken.size() + 1)));
      expect_standard_decoding(broken);
    }
    std::string noise(random.below(300), '\0');
    for (char& c : noise) c = static_cast<char>(random.below(256));
    expect_same_prefix(noise);
    expect_standard_decoding(noise);
    // Legacy text read as UTF-8: ASCII with single bytes above it, now and then a whole character.
    std::string legacy;
    while (legacy.size() < random.below(400)) {
      const auto pick = random.below(10);
      legacy += pick < 6 ? static_cast<char>(0x20 + random.below(0x5F)) : pick < 9 ? static_cast<char>(0x80 + random.below(0x80)) : '\0';
      if (pick == 9) legacy.back() = 'x', legacy += "\xC3\xA9";
    }
    expect_standard_decoding(legacy);
  }
}

// Every pair of bytes, and the sequences that are wrong in a later byte, at each offset around
// the 64-byte blocks the vector code reads, after ASCII and after multi-byte text.
TEST(Utf8FastPaths, ValidatorsAgreeAtEveryOffsetAroundBlockEdges) {
  const std::string fillers[] = {std::string(200, 'x'), [] {
                                   std::string s;
                                   while (s.size() < 200) s += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
                                   return s;
                                 }()};
  const std::vector<std::string> later = {
      "\xE2\x82",         "\xE2\x82x",         "\xF0\x9F\x98",     "\xF0\x9F\x98x", "\xF0\x9F\x98\x80\x80",
      "\xED\xA0\x80",     "\xF4\x90\x80\x80",  "\xE0\x9F\x80",     "\xF0\x8F\x80\x80",
      "\xE2\x82\xAC\xAC", "\xC3\xA9\xA9",      "\xF0\x9F\x98\xC3", "\xF4\x8F\xBF\xBF"};
  for (const std::string& filler : fillers) {
    for (std::size_t offset = 56; offset < 136; ++offset) {
      // Cut the filler at a character boundary at or before the offset.
      std::size_t cut = offset;
      while (cut > 0 && (static_cast<unsigned char>(filler[cut]) & 0xC0) == 0x80) --cut;
      const std::string head = filler.substr(0, cut);
      for (const std::string& sequence : later) {
        expect_same_prefix(head + sequence + filler);
        expect_same_prefix(head + sequence);
      }
      if (offset < 62 || offset > 64) continue;  // every pair across the first edge only, to keep the test fast
      for (int first = 0x80; first < 0x100; ++first) {
        // After a continuation byte, the second byte matters only by its class.
        const int step = first < 0xC0 ? 0x20 : (first < 0xE0 ? 0x10 : 1);
        for (int second = 0; second < 0x100; second += step) {
          const std::string pair = {static_cast<char>(first), static_cast<char>(second)};
          expect_levels_agree(head + pair + filler.substr(0, 40));
        }
      }
    }
  }
}

// Long input is decoded in pieces: characters and broken sequences that span a cut.
TEST(Utf8FastPaths, LongInputDecodesAsTheStandardsDecoder) {
  const std::string repeated[] = {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\x80", "\xF0\x9F\x98", "a\xC3"};
  for (const std::string& unit : repeated) {
    for (std::size_t shift = 0; shift < 5; ++shift) {
      std::string bytes = "\xFF" + std::string(shift, 'a');
      while (bytes.size() < (std::size_t{66} << 10)) bytes += unit;
      expect_standard_decoding(bytes);
    }
  }
  TestRandom random(2);
  const std::string text = random_utf8(random, std::size_t{140} << 10);
  expect_standard_decoding(mangled_utf8(random, text, 3));
  expect_standard_decoding(mangled_utf8(random, text, 1500));
}

// UTF-16 of every kind of unit, lone surrogates now and then, in either byte order.
std::string random_utf16(TestRandom& random, std::size_t units, bool big_endian, bool broken) {
  std::string out;
  const auto put = [&](std::uint32_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  };
  for (std::size_t i = 0; i < units; ++i) {
    switch (random.below(broken ? 8 : 6)) {
      case 0: put(static_cast<std::uint32_t>(random.below(0x80))); break;
      case 1: put(static_cast<std::uint32_t>(0x80 + random.below(0x800 - 0x80))); break;
      case 2: put(static_cast<std::uint32_t>(0x800 + random.below(0xD800 - 0x800))); break;
      case 3: put(static_cast<std::uint32_t>(0xE000 + random.below(0x2000))); break;
      case 4:
      case 5:
        put(static_cast<std::uint32_t>(0xD800 + random.below(0x400)));
        put(static_cast<std::uint32_t>(0xDC00 + random.below(0x400)));
        break;
      case 6: put(static_cast<std::uint32_t>(0xD800 + random.below(0x400))); break;
      default: put(static_cast<std::uint32_t>(0xDC00 + random.below(0x400)));
    }
    if (random.below(3) == 0) put('a');  // ASCII runs between
  }
  if (broken && random.below(4) == 0) out.push_back('\x3D');
  return out;
}

void expect_standard_utf16(std::string_view bytes, bool big_endian, bool final_input) {
  const auto expected = reference_utf16(bytes, big_endian, final_input);
  for (SimdLevel level : supported_levels()) {
    const Counted decoded = decode_utf16_at(level, bytes, big_endian, final_input);
    ASSERT_EQ(decoded.text, expected.text) << simd_level_name(level) << " " << ::testing::PrintToString(std::string(bytes));
    ASSERT_EQ(decoded.replaced_bytes, expected.replaced_bytes) << simd_level_name(level);
  }
}

TEST(Utf16FastPaths, DecodersAgreeWithTheStandardsDecoder) {
  TestRandom random(3);
  for (int round = 0; round < 1500; ++round) {
    const bool big_endian = round % 2 == 1;
    const bool broken = round % 3 != 0;
    const std::string bytes = random_utf16(random, random.below(120), big_endian, broken);
    expect_standard_utf16(bytes, big_endian, true);
    expect_standard_utf16(bytes, big_endian, false);
    // Started at an odd byte, every unit reads differently.
    if (!bytes.empty()) expect_standard_utf16(std::string_view(bytes).substr(1), big_endian, true);
  }
}

// A pair, a lone lead and a lone trail at each place of the eight-unit blocks.
TEST(Utf16FastPaths, SurrogatesAtEveryPlaceAroundBlockEdges) {
  const std::string cases[] = {"\x3D\xD8\x00\xDE", "\x3D\xD8", "\x00\xDE", "\x3D\xD8\x3D\xD8\x00\xDE", "\x00\xDE\x00\xDE"};
  const std::string fillers[] = {"a\0", "\xE9\0", "\x2D\x4E"};  // 1, 2 and 3 bytes in UTF-8
  for (const std::string& filler : fillers) {
    for (std::size_t before = 0; before < 20; ++before) {
      for (const std::string& sequence : cases) {
        std::string bytes;
        for (std::size_t i = 0; i < before; ++i) bytes += filler;
        bytes += sequence;
        expect_standard_utf16(bytes, false, true);
        for (std::size_t i = 0; i < 12; ++i) bytes += filler;
        expect_standard_utf16(bytes, false, true);
      }
    }
  }
}

// Long inputs are decoded a block at a time, at every level the processor has: they read as the
// bytes decoded one by one.
TEST(SingleByteFastPaths, BlocksDecodeAsTheirBytesOneByOne) {
  TestRandom random(4);
  for (std::size_t i = 0; i < whatwg_encoding_count; ++i) {
    const auto encoding = static_cast<WhatwgEncoding>(i);
    if (!is_single_byte(encoding)) continue;
    std::string forms[256];
    std::uint64_t replaced[256];
    for (int b = 0; b < 256; ++b) {
      const Counted one = decode_single_byte(encoding, std::string(1, static_cast<char>(b)));
      forms[b] = one.text;
      replaced[b] = one.replaced_bytes;
    }
    // High bytes whose character takes two UTF-8 bytes, so that whole blocks take the vector road.
    std::vector<int> short_forms;
    for (int b = 0x80; b < 256; ++b) {
      if (forms[b].size() == 2) short_forms.push_back(b);
    }
    for (int round = 0; round < 60; ++round) {
      std::string bytes(random.below(100), '\0');
      // Any byte; mostly ASCII, so that whole blocks of it come up; or ASCII and two-byte forms.
      for (char& c : bytes) {
        int b = 0;
        switch (round % 3) {
          case 0: b = static_cast<int>(random.below(256)); break;
          case 1: b = random.below(8) == 0 ? 0x80 + static_cast<int>(random.below(0x80)) : static_cast<int>(random.below(0x80)); break;
          default:
            b = short_forms.empty() || random.below(3) == 0 ? static_cast<int>(random.below(0x80))
                                                            : short_forms[random.below(short_forms.size())];
        }
        c = static_cast<char>(b);
      }
      std::string text;
      std::uint64_t count = 0;
      for (char c : bytes) {
        text += forms[static_cast<std::uint8_t>(c)];
        count += replaced[static_cast<std::uint8_t>(c)];
      }
      for (const SimdLevel level : {SimdLevel::Portable, SimdLevel::Sse42, SimdLevel::Avx2}) {
        if (!simd_level_supported(level)) continue;
        const Counted decoded = decode_single_byte_at(level, encoding, bytes);
        ASSERT_EQ(decoded.text, text) << whatwg_name(encoding) << " at " << simd_level_name(level);
        ASSERT_EQ(decoded.replaced_bytes, count) << whatwg_name(encoding);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::encodings
