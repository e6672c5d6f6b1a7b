#include "base/encodings/internal/utf16.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/encodings/internal/output_buffer.hpp"
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/internal/utf8_packing.hpp"
#include "base/encodings/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86_SIMD 1
#endif

namespace quorvel::encodings {
namespace {

char16_t unit_at(std::string_view bytes, std::size_t pos, bool big_endian) {
  const auto first = static_cast<std::uint8_t>(bytes[pos]);
  const auto second = static_cast<std::uint8_t>(bytes[pos + 1]);
  return static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
}

bool is_lead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

void replace(Counted& result, std::uint64_t bytes) {
  result.text.append(replacement_character);
  result.replaced_bytes += bytes;
}

// The vector code writes whole 16-byte registers, past the end of what it decoded.
constexpr std::size_t utf16_store_slack = 16;
// How far the plain decoder goes before the vector code is tried again, in bytes.
constexpr std::size_t utf16_plain_stretch = 32;

// Decoded UTF-16 written into a buffer with room for the worst case.
struct Utf16Writer {
  std::string_view bytes;
  std::size_t whole;  // the bytes that make whole units
  bool big_endian;
  char* out;
  std::uint64_t replaced_bytes = 0;

  void replace(std::uint64_t length) {
    std::memcpy(out, replacement_character.data(), replacement_character.size());
    out += replacement_character.size();
    replaced_bytes += length;
  }

  // The Standard's decoder from pos until stop (finishing a pair that spans it). A lead
  // surrogate cut off by the end ends the input, with any odd byte after it: `ended`.
  std::size_t plain(std::size_t pos, std::size_t stop, bool final_input, bool& ended) {
    while (pos < stop) {
      const char16_t unit = unit_at(bytes, pos, big_endian);
      if (!is_lead(unit)) {
        if (is_trail(unit)) {
          replace(2);
        } else {
          out = write_utf8(out, unit);
        }
        pos += 2;
        continue;
      }
      if (pos + 2 >= whole) {
        if (final_input) replace(bytes.size() - pos);
        ended = true;
        return whole;
      }
      const char16_t next = unit_at(bytes, pos + 2, big_endian);
      if (is_trail(next)) {
        out = write_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
        pos += 4;
      } else {
        replace(2);  // the next unit is read again on its own
        pos += 2;
      }
    }
    return pos;
  }
};

#if defined(QUORVEL_X86_SIMD)

#pragma GCC push_options
#pragma GCC target("sse4.2")

// Byte counts as bits: in `bits`, the two-byte units of eight at `low`, the three-byte ones
// eight bits up; the four units from `first` on make a table index.
inline unsigned lane_index(unsigned bits, unsigned low, unsigned first) {
  return (bits >> (low + first) & 0xF) | (bits >> (low + 8 + first) & 0xF) << 4;
}

namespace utf16_sse {

using Vec = __m128i;
inline Vec splat16(std::uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline Vec zero() { return _mm_setzero_si128(); }
inline Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
inline Vec swap_bytes(Vec v) { return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14)); }
inline Vec bit_and(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec and_not(Vec a, Vec b) { return _mm_andnot_si128(a, b); }  // b without a
inline Vec equal16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
template <int N>
inline Vec shift_right16(Vec v) {
  return _mm_srli_epi16(v, N);
}
template <int N>
inline Vec shift_left16(Vec v) {
  return _mm_slli_epi16(v, N);
}
inline Vec add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec blend(Vec a, Vec b, Vec take_b) { return _mm_blendv_epi8(a, b, take_b); }
inline bool none(Vec v) { return _mm_testz_si128(v, v) != 0; }
// Each unit's neighbour before or after it, zero at the edge.
inline Vec unit_before(Vec v) { return _mm_slli_si128(v, 2); }
inline Vec unit_after(Vec v) { return _mm_srli_si128(v, 2); }
inline Vec all_but_last() { return _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0); }
inline bool last_unit_set(Vec mask) { return (_mm_movemask_epi8(mask) & 0x8000) != 0; }

inline char* store_pairs(char* out, Vec pairs, Vec one) {
  return pack_utf16_pairs(out, pairs, static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(one, zero()))));
}

// The units' bytes widened to 32-bit lanes and packed; the last unit is left out if leave_last.
inline char* store_lanes(char* out, Vec front, Vec third, Vec two, Vec three, bool leave_last) {
  unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, three)));
  if (leave_last) bits |= 0x8080;
  out = pack_utf16_lanes(out, _mm_unpacklo_epi16(front, third), lane_index(bits, 0, 0));
  return pack_utf16_lanes(out, _mm_unpackhi_epi16(front, third), lane_index(bits, 0, 4));
}

#include "base/encodings/internal/utf16_blocks.inc"

}  // namespace utf16_sse

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace utf16_avx2 {

using Vec = __m256i;
inline Vec splat16(std::uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline Vec zero() { return _mm256_setzero_si256(); }
inline Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
inline Vec swap_bytes(Vec v) {
  return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                                 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
}
inline Vec bit_and(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec and_not(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }  // b without a
inline Vec equal16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
template <int N>
inline Vec shift_right16(Vec v) {
  return _mm256_srli_epi16(v, N);
}
template <int N>
inline Vec shift_left16(Vec v) {
  return _mm256_slli_epi16(v, N);
}
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec blend(Vec a, Vec b, Vec take_b) { return _mm256_blendv_epi8(a, b, take_b); }
inline bool none(Vec v) { return _mm256_testz_si256(v, v) != 0; }
// Byte shifts work within 128-bit halves: the unit that crosses the middle comes from the
// halves swapped.
inline Vec unit_before(Vec v) { return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14); }
inline Vec unit_after(Vec v) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2); }
inline Vec all_but_last() { return _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0); }
inline bool last_unit_set(Vec mask) { return (static_cast<unsigned>(_mm256_movemask_epi8(mask)) & 0x80000000u) != 0; }

// Packing works a half at a time: in each, eight units, in the order of the halves.
inline char* store_pairs(char* out, Vec pairs, Vec one) {
  const auto ones = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(one, zero())));
  out = pack_utf16_pairs(out, _mm256_castsi256_si128(pairs), ones & 0xFF);
  return pack_utf16_pairs(out, _mm256_extracti128_si256(pairs, 1), ones >> 16 & 0xFF);
}

inline char* store_lanes(char* out, Vec front, Vec third, Vec two, Vec three, bool leave_last) {
  unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(two, three)));
  if (leave_last) bits |= 0x80800000u;
  const Vec low = _mm256_unpacklo_epi16(front, third);   // units 0-3, then 8-11
  const Vec high = _mm256_unpackhi_epi16(front, third);  // units 4-7, then 12-15
  out = pack_utf16_lanes(out, _mm256_castsi256_si128(low), lane_index(bits, 0, 0));
  out = pack_utf16_lanes(out, _mm256_castsi256_si128(high), lane_index(bits, 0, 4));
  out = pack_utf16_lanes(out, _mm256_extracti128_si256(low, 1), lane_index(bits, 16, 0));
  return pack_utf16_lanes(out, _mm256_extracti128_si256(high, 1), lane_index(bits, 16, 4));
}

#include "base/encodings/internal/utf16_blocks.inc"

}  // namespace utf16_avx2
#pragma GCC pop_options

#endif  // QUORVEL_X86_SIMD

std::size_t decode_utf16_blocks(SimdLevel level, Utf16Writer& w, std::size_t pos) {
#if defined(QUORVEL_X86_SIMD)
  if (level == SimdLevel::Avx2) return utf16_avx2::decode_utf16_blocks(w, pos);
  if (level == SimdLevel::Sse42) return utf16_sse::decode_utf16_blocks(w, pos);
#endif
  (void)level;
  (void)w;
  return pos;
}

}  // namespace

Counted decode_utf16_at(SimdLevel level, std::string_view bytes, bool big_endian, bool final_input,
                       std::string_view prefix) {
  Counted result;
  const std::size_t whole = bytes.size() & ~std::size_t{1};
  // Three bytes a unit at most (a replacement for a lone surrogate, or half of four for a pair),
  // one replacement for a cut-off end, and room for the vector code's whole-register stores.
  const std::size_t capacity = prefix.size() + whole / 2 * 3 + replacement_character.size() + utf16_store_slack;
  reserve_output(result.text, capacity);
  result.text.resize_and_overwrite(capacity, [&](char* start, std::size_t) {
    Utf16Writer writer{bytes, whole, big_endian, start};
    if (!prefix.empty()) writer.out = std::copy(prefix.begin(), prefix.end(), writer.out);
    std::size_t pos = 0;
    bool ended = false;
    while (pos < whole && !ended) {
      pos = decode_utf16_blocks(level, writer, pos);
      // The plain decoder takes over where the vector code cannot go on (a lone surrogate, the
      // last few units), for a few units only if the vector code is there to take over again.
      const std::size_t stop = level == SimdLevel::Portable ? whole : std::min(whole, pos + utf16_plain_stretch);
      pos = writer.plain(pos, stop, final_input, ended);
    }
    if (!ended && whole < bytes.size() && final_input) writer.replace(1);
    result.replaced_bytes = writer.replaced_bytes;
    return static_cast<std::size_t>(writer.out - start);
  });
  return result;
}

Counted decode_utf16(std::string_view bytes, bool big_endian, bool final_input, std::string_view prefix) {
  return decode_utf16_at(best_simd_level(), bytes, big_endian, final_input, prefix);
}

Counted decode_utf32(std::string_view bytes, bool big_endian) {
  Counted result;
  reserve_output(result.text, bytes.size());
  const std::size_t whole = bytes.size() & ~std::size_t{3};
  for (std::size_t pos = 0; pos < whole; pos += 4) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + pos);
    const char32_t c = big_endian ? (char32_t(b[0]) << 24 | char32_t(b[1]) << 16 | char32_t(b[2]) << 8 | b[3])
                                  : (char32_t(b[3]) << 24 | char32_t(b[2]) << 16 | char32_t(b[1]) << 8 | b[0]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      replace(result, 4);
    } else {
      append_utf8(result.text, c);
    }
  }
  if (whole < bytes.size()) replace(result, bytes.size() - whole);
  return result;
}

std::string_view without_leading_bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

std::string encode_utf16(std::string_view text, bool big_endian, bool with_bom) {
  text = without_leading_bom(text);
  std::string out;
  out.reserve(text.size() * 2 + 2);
  if (with_bom) put_unit(out, 0xFEFF, big_endian);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c < 0x10000) {
      put_unit(out, c, big_endian);
    } else {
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
