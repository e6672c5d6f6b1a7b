/*
 * Measures runs of equal or differing positions in two spans and counts the differing ones. The
 * loops take the widest step that fits, then smaller ones, and finish byte by byte, so no read
 * goes past `count` and a count of 0 reads nothing. A run ends inside a step at a bit whose index
 * gives the position, which relies on the little-endian order of x86.
 */
#include "engines/bytes/byte_runs.hpp"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace quorvel::comparison::bytes {

namespace {

// Must stay four loads of 16 bytes, the width of Equal64 and of its 64-bit mask.
constexpr std::size_t STEP = 64;

// The unaligned load is needed because the spans may start at any address.
__m128i load(const unsigned char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 0xFF in each of the 64 positions from a and b that are equal.
struct Equal64 {
  __m128i parts[4];
  Equal64(const unsigned char* a, const unsigned char* b) noexcept {
    for (int i = 0; i < 4; ++i) parts[i] = _mm_cmpeq_epi8(load(a + 16 * i), load(b + 16 * i));
  }
  bool all() const noexcept {
    const __m128i both = _mm_and_si128(_mm_and_si128(parts[0], parts[1]), _mm_and_si128(parts[2], parts[3]));
    return _mm_movemask_epi8(both) == 0xFFFF;
  }
  // A bit for each equal position, the first position lowest.
  std::uint64_t mask() const noexcept {
    // Each part yields 16 bits. They are widened to 64 bits before the shift, which goes up to 48.
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(parts[i]))) << (16 * i);
    return bits;
  }
};

}  // namespace

std::size_t equal_prefix(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    const Equal64 equal(a + i, b + i);
    // A step that is not all equal leaves a set bit in the inverted mask; counting the zeros of 0
    // would be undefined.
    if (!equal.all()) return i + static_cast<std::size_t>(__builtin_ctzll(~equal.mask()));
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // The byte at the lowest address is the lowest in x, so the first set bit lies in the first
    // differing byte: bit 26 gives 26 >> 3 = 3 equal bytes.
    if (x != y) return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
  }
  while (i < count && a[i] == b[i]) ++i;
  return i;
}

std::size_t equal_suffix(const unsigned char* a_end, const unsigned char* b_end, std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    const Equal64 equal(a_end - i - STEP, b_end - i - STEP);
    // The last position has the highest bit, so the leading zeros count the equal positions at the
    // end.
    if (!equal.all()) return i + static_cast<std::size_t>(__builtin_clzll(~equal.mask()));
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a_end - i - 8, 8);
    std::memcpy(&y, b_end - i - 8, 8);
    if (x != y) return i + static_cast<std::size_t>(__builtin_clzll(x ^ y) >> 3);
  }
  while (i < count && a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
  return i;
}

std::size_t differing_prefix(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept {
  constexpr std::uint64_t low = 0x0101'0101'0101'0101ULL;
  constexpr std::uint64_t high = 0x8080'8080'8080'8080ULL;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const std::uint64_t z = x ^ y;
    // A zero byte of z is an equal position; the lowest one flagged is exact.
    const std::uint64_t zero = (z - low) & ~z & high;
    // Subtracting borrows from a zero byte into the next, so a 0x01 above it is flagged too: z =
    // 0x0100 flags both bytes, though only the lowest is zero.
    if (zero != 0) return i + static_cast<std::size_t>(__builtin_ctzll(zero) >> 3);
  }
  while (i < count && a[i] != b[i]) ++i;
  return i;
}

std::size_t differing_count(const unsigned char* a, const unsigned char* b, std::size_t count) noexcept {
  const __m128i one = _mm_set1_epi8(1);
  std::size_t equal = 0;
  std::size_t i = 0;
  for (; i + STEP <= count; i += STEP) {
    const Equal64 same(a + i, b + i);
    // Each byte of the sum counts the equal positions among its four, which the sum of absolute
    // differences adds up in each half.
    const __m128i sum = _mm_add_epi8(_mm_add_epi8(_mm_and_si128(same.parts[0], one), _mm_and_si128(same.parts[1], one)),
                                     _mm_add_epi8(_mm_and_si128(same.parts[2], one), _mm_and_si128(same.parts[3], one)));
    const __m128i halves = _mm_sad_epu8(sum, _mm_setzero_si128());
    equal += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
  }
  // Here i is the number of positions taken in whole steps. Of 130 positions, 128 are done; with
  // 120 equal, 8 differ, and the loop adds the last two.
  std::size_t differing = i - equal;
  for (; i < count; ++i) differing += a[i] != b[i] ? 1 : 0;
  return differing;
}

}  // namespace quorvel::comparison::bytes
