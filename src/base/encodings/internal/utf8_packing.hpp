#pragma once

// Packing of vector lanes, each holding the UTF-8 bytes of one character, into consecutive bytes
// with one shuffle: shared by the UTF-16 and the single-byte decoders.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvel::encodings {

struct Utf16PackRow {
  std::array<std::uint8_t, 16> shuffle{};
  std::uint8_t length = 0;
};

// Indexed by the lanes of one byte (bit i set: lane i holds one byte, else two).
inline constexpr std::array<Utf16PackRow, 256> utf16_pack_pairs = [] {
  std::array<Utf16PackRow, 256> rows{};
  for (std::size_t ones = 0; ones < 256; ++ones) {
    Utf16PackRow& row = rows[ones];
    row.shuffle.fill(0x80);
    for (std::uint8_t lane = 0; lane < 8; ++lane) {
      row.shuffle[row.length++] = static_cast<std::uint8_t>(lane * 2);
      if ((ones >> lane & 1) == 0) row.shuffle[row.length++] = static_cast<std::uint8_t>(lane * 2 + 1);
    }
  }
  return rows;
}();

// How to pack four 32-bit lanes, each holding the one to three UTF-8 bytes of a unit (or
// nothing), into consecutive bytes. Indexed by the low bits of the lanes' byte counts, then the
// high bits: 1, 2, 3 bytes or none are 0, 1, 2 and 3.
inline constexpr std::array<Utf16PackRow, 256> utf16_pack_rows = [] {
  std::array<Utf16PackRow, 256> rows{};
  for (std::size_t index = 0; index < 256; ++index) {
    Utf16PackRow& row = rows[index];
    row.shuffle.fill(0x80);  // zero
    for (std::uint8_t lane = 0; lane < 4; ++lane) {
      const std::size_t code = (index >> lane & 1) | (index >> (lane + 4) & 1) << 1;
      const std::uint8_t count = code == 3 ? 0 : static_cast<std::uint8_t>(code + 1);
      for (std::uint8_t b = 0; b < count; ++b) row.shuffle[row.length++] = static_cast<std::uint8_t>(lane * 4 + b);
    }
  }
  return rows;
}();

#if defined(__x86_64__) || defined(__i386__)
#pragma GCC push_options
#pragma GCC target("sse4.2")

// Stores sixteen bytes at out, of which the packed lanes are the first; returns their end.
inline char* pack_utf16_pairs(char* out, __m128i pairs, unsigned ones) {
  const Utf16PackRow& row = utf16_pack_pairs[ones];
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.shuffle.data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pairs, shuffle));
  return out + row.length;
}

// Packs four 32-bit lanes by their byte counts (bits 0 to 3: two bytes, bits 4 to 7: three).
inline char* pack_utf16_lanes(char* out, __m128i lanes, unsigned index) {
  const Utf16PackRow& row = utf16_pack_rows[index];
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.shuffle.data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, shuffle));
  return out + row.length;
}

// Packs sixteen characters given as their first, second and third UTF-8 bytes, with the bits of
// those that take two bytes and of those that take three (the rest take one); stores past the
// returned end, up to 16 bytes after the last lane's start.
inline char* pack_utf8_triples(char* out, __m128i first, __m128i second, __m128i third, unsigned two, unsigned three) {
  const __m128i low_pairs = _mm_unpacklo_epi8(first, second);
  const __m128i high_pairs = _mm_unpackhi_epi8(first, second);
  const __m128i low_thirds = _mm_unpacklo_epi8(third, _mm_setzero_si128());
  const __m128i high_thirds = _mm_unpackhi_epi8(third, _mm_setzero_si128());
  const __m128i lanes[4] = {_mm_unpacklo_epi16(low_pairs, low_thirds), _mm_unpackhi_epi16(low_pairs, low_thirds),
                            _mm_unpacklo_epi16(high_pairs, high_thirds), _mm_unpackhi_epi16(high_pairs, high_thirds)};
  for (unsigned q = 0; q < 4; ++q) {
    out = pack_utf16_lanes(out, lanes[q], (two >> (4 * q) & 0xF) | (three >> (4 * q) & 0xF) << 4);
  }
  return out;
}

#pragma GCC pop_options
#endif

}  // namespace quorvel::encodings
