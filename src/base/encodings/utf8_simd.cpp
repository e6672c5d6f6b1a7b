// Vectorised UTF-8 validation: 64 bytes at a time, by table lookups on the nibbles of each byte
// and of the three before it. The vector code only finds the block where the text first goes
// wrong; the plain validator then finds the exact position from a little before it, so that
// every answer is the plain validator's.
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/utf8.hpp"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86_SIMD 1
#endif

namespace quorvel::encodings {
namespace {

// The vector code reads 64 bytes a round; shorter text goes to the plain validator.
constexpr std::size_t utf8_block_size = 64;

#if defined(QUORVEL_X86_SIMD)

// Classes of a wrong pair of bytes (the byte before, then this byte).
constexpr std::uint8_t too_short = 1 << 0;       // a lead or ASCII byte where a continuation is due
constexpr std::uint8_t too_long = 1 << 1;        // a continuation after ASCII
constexpr std::uint8_t overlong_3 = 1 << 2;      // E0 then 80..9F
constexpr std::uint8_t too_large = 1 << 3;       // F4 then 90..BF, or F5..FF then 90..BF
constexpr std::uint8_t surrogate = 1 << 4;       // ED then A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;      // C0 or C1 then a continuation
constexpr std::uint8_t too_large_1000 = 1 << 6;  // F5..FF then 80..8F
constexpr std::uint8_t overlong_4 = 1 << 6;      // F0 then 80..8F (told apart from the above by the low nibble)
constexpr std::uint8_t two_continuations = 1 << 7;
constexpr std::uint8_t carry = too_short | too_long | two_continuations;

// By the high nibble of the byte before.
alignas(16) constexpr std::uint8_t first_high_classes[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
    two_continuations, two_continuations, two_continuations, two_continuations,
    too_short | overlong_2,
    too_short,
    too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};

// By the low nibble of the byte before.
alignas(16) constexpr std::uint8_t first_low_classes[16] = {
    carry | overlong_3 | overlong_2 | overlong_4,
    carry | overlong_2,
    carry,
    carry,
    carry | too_large,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000 | surrogate,
    carry | too_large | too_large_1000,
    carry | too_large | too_large_1000};

// By the high nibble of this byte.
alignas(16) constexpr std::uint8_t second_high_classes[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_continuations | overlong_3 | too_large,
    too_long | overlong_2 | two_continuations | surrogate | too_large,
    too_long | overlong_2 | two_continuations | surrogate | too_large,
    too_short, too_short, too_short, too_short};

// Above these, the last three bytes of a block start a character that the block cuts off.
alignas(32) constexpr std::uint8_t incomplete_limits[32] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

#pragma GCC push_options
#pragma GCC target("sse4.2")
namespace utf8_sse {

using Vec = __m128i;
inline Vec splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(p)); }
inline Vec table(const std::uint8_t (&t)[16]) { return load(t); }
inline Vec lookup(Vec t, Vec nibbles) { return _mm_shuffle_epi8(t, nibbles); }
inline Vec bit_and(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec bit_xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec and3(Vec a, Vec b, Vec c) { return bit_and(bit_and(a, b), c); }
inline Vec high_nibbles(Vec v) { return bit_and(_mm_srli_epi16(v, 4), splat(0x0F)); }
inline Vec low_nibbles(Vec v) { return bit_and(v, splat(0x0F)); }
inline Vec saturating_sub(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
// The input moved N bytes later, the last N bytes of `before` shifted in.
template <int N>
inline Vec earlier(Vec input, Vec before) {
  return _mm_alignr_epi8(input, before, 16 - N);
}
inline bool any_high_bit(Vec v) { return _mm_movemask_epi8(v) != 0; }
inline bool any_bit(Vec v) { return _mm_testz_si128(v, v) == 0; }

#include "base/encodings/internal/utf8_blocks.inc"

}  // namespace utf8_sse
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace utf8_avx2 {

using Vec = __m256i;
inline Vec splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
inline Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p)); }
inline Vec table(const std::uint8_t (&t)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}
inline Vec lookup(Vec t, Vec nibbles) { return _mm256_shuffle_epi8(t, nibbles); }
inline Vec bit_and(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec bit_or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec bit_xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec and3(Vec a, Vec b, Vec c) { return bit_and(bit_and(a, b), c); }
inline Vec high_nibbles(Vec v) { return bit_and(_mm256_srli_epi16(v, 4), splat(0x0F)); }
inline Vec low_nibbles(Vec v) { return bit_and(v, splat(0x0F)); }
inline Vec saturating_sub(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
// The byte shift works within 128-bit lanes: the high half of `before` and the low half of the
// input are paired first.
template <int N>
inline Vec earlier(Vec input, Vec before) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - N);
}
inline bool any_high_bit(Vec v) { return _mm256_movemask_epi8(v) != 0; }
inline bool any_bit(Vec v) { return _mm256_testz_si256(v, v) == 0; }

#include "base/encodings/internal/utf8_blocks.inc"

}  // namespace utf8_avx2
#pragma GCC pop_options

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// Where the vector check stopped (at a failing block or the end of the whole blocks), the plain
// validator takes over. No character that fails begins more than three bytes before that point,
// and the text before the character holding the byte three back is valid.
std::size_t finish_plainly(std::string_view bytes, std::size_t checked) noexcept {
  std::size_t start = checked < 3 ? 0 : checked - 3;
  for (int back = 0; back < 3 && start > 0 && is_continuation(bytes[start]); ++back) --start;
  return plain_valid_utf8_end(bytes, start);
}

#endif  // QUORVEL_X86_SIMD

}  // namespace

std::size_t valid_utf8_prefix_at(SimdLevel level, std::string_view bytes) noexcept {
  if (bytes.size() < utf8_block_size) return plain_valid_utf8_end(bytes, 0);
  [[maybe_unused]] const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  switch (level) {
#if defined(QUORVEL_X86_SIMD)
    case SimdLevel::Avx2: return finish_plainly(bytes, utf8_avx2::first_flagged_block(data, bytes.size()));
    case SimdLevel::Sse42: return finish_plainly(bytes, utf8_sse::first_flagged_block(data, bytes.size()));
#endif
    default: return plain_valid_utf8_end(bytes, 0);
  }
}

std::size_t valid_utf8_prefix(std::string_view bytes) noexcept {
  return valid_utf8_prefix_at(best_simd_level(), bytes);
}

}  // namespace quorvel::encodings
