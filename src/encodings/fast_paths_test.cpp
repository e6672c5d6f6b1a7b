// The vectorised and unrolled paths against the plain ones and the Standard's decoders, on
// random, mangled and hand-placed inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encodings/internal/simd_level.hpp"
#include "encodings/reference_decoders_test_support.hpp"
#include "encodings/text_encoding.hpp"
#include "encodings/utf8.hpp"

namespace quorvel::encodings {
namespace {

using testing::mangled_utf8;
using testing::random_utf8;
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

}  // namespace
}  // namespace quorvel::encodings
