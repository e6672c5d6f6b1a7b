/*
 * Computes two SHA-256 digests, each in a lane with its own state, byte count and partly filled
 * block. The constructor settles whether the processor's SHA instructions are used; without them
 * each lane hands its bytes to a `Sha256`. With them, feeding first completes a held block, then
 * compresses whole blocks straight from the input and holds the rest. `finish` pads and compresses
 * what is held, which alters the state, so a lane needs `restart` before it takes another digest.
 */
#include "base/encodings/sha256_pair.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quorvel::encodings {

namespace {

constexpr std::array<std::uint32_t, 8> initial_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr std::size_t block_size = 64;

#if defined(__x86_64__)

// Aligned because `compress` loads four constants at a time with `_mm_load_si128`, which requires
// 16-byte addresses.
alignas(16) constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
    0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
    0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `compress` is built for SHA, SSE4.1 and SSSE3 together, so all three must be present; running it
// without one of them could stop the process on an illegal instruction.
bool sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  // Both flags are taken out before the second query overwrites `c`.
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// The instructions keep the state as ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) inline void load_state(const std::uint32_t* state, __m128i& abef, __m128i& cdgh) {
  // Named from the high word to the low, the shuffles give c d a b and e f g h. The align then
  // joins a b to e f, and the blend joins c d to g h.
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  abef = _mm_alignr_epi8(dcba, efgh, 8);
  cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
}

// Undoes `load_state`, putting the words back in the order a to h.
__attribute__((target("sha,sse4.1,ssse3"))) inline void store_state(std::uint32_t* state, __m128i abef, __m128i cdgh) {
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// `blocks` blocks into each of N states, the N message schedules and round chains side by side.
template <int N>
__attribute__((target("sha,sse4.1,ssse3"))) void compress(std::uint32_t* const* states, const unsigned char* const* data,
                                                           std::size_t blocks) {
  // Reverses the bytes of each 32-bit word, since SHA-256 reads its message big-endian: 61 62 63
  // 80 becomes 0x61626380.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i abef[N];
  __m128i cdgh[N];
  for (int l = 0; l < N; ++l) load_state(states[l], abef[l], cdgh[l]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m128i abef_before[N];
    __m128i cdgh_before[N];
    // A ring of the latest sixteen schedule words, four to a slot; slot `i & 3` holds the oldest
    // four until they are replaced.
    __m128i words[N][4];
    for (int l = 0; l < N; ++l) {
      abef_before[l] = abef[l];
      cdgh_before[l] = cdgh[l];
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
#pragma GCC unroll 2
      // Alternating the lanes within each step lets one lane's rounds run while the other's wait
      // for their result.
      for (int l = 0; l < N; ++l) {
        __m128i w;
        if (i < 4) {
          w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data[l] + block_size * b + 16 * i)), byte_swap);
        } else {
          // For `i` = 4 this makes words 16 to 19: words 0 to 4 go in here, words 9 to 12 are
          // added next, and the last step brings in 14 and 15 along with the new 16 and 17.
          w = _mm_sha256msg1_epu32(words[l][i & 3], words[l][(i + 1) & 3]);
          w = _mm_add_epi32(w, _mm_alignr_epi8(words[l][(i + 3) & 3], words[l][(i + 2) & 3], 4));
          w = _mm_sha256msg2_epu32(w, words[l][(i + 3) & 3]);
        }
        words[l][i & 3] = w;
        __m128i k = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * i])));
        // Each instruction does two rounds and returns the new ABEF, while the old ABEF serves as
        // the new CDGH. The variables thus swap roles, and after the second call each fits its
        // name again.
        cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], k);
        // The instruction reads only the low two words, so the upper two are moved down for the
        // second pair of rounds.
        k = _mm_shuffle_epi32(k, 0x0E);
        abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], k);
      }
    }
    // SHA-256 adds the state from before the block to the result of its rounds.
    for (int l = 0; l < N; ++l) {
      abef[l] = _mm_add_epi32(abef[l], abef_before[l]);
      cdgh[l] = _mm_add_epi32(cdgh[l], cdgh_before[l]);
    }
  }
  for (int l = 0; l < N; ++l) store_state(states[l], abef[l], cdgh[l]);
}

void compress_one(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  std::uint32_t* const states[1] = {state};
  const unsigned char* const bytes[1] = {data};
  compress<1>(states, bytes, blocks);
}

#else

bool sha_instructions() { return false; }
// Never reached: calls are made only when `instructions_` is true, and here it is false.
void compress_one(std::uint32_t*, const unsigned char*, std::size_t) {}

#endif

bool has_sha_instructions() {
  static const bool present = sha_instructions();
  return present;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Sha256Pair::Sha256Pair() : instructions_(has_sha_instructions()) {
  restart(0);
  restart(1);
}

Sha256Pair::~Sha256Pair() = default;

void Sha256Pair::restart(int lane) {
  Lane& l = lanes_[lane];
  // Old bytes in `tail` may stay, because `held` at zero keeps them from being read.
  l.state = initial_state;
  l.length = 0;
  l.held = 0;
  if (!instructions_) l.fallback = std::make_unique<Sha256>();
}

void Sha256Pair::fill_tail(Lane& lane, std::string_view& bytes) {
  // With 50 bytes held and 100 offered, 14 are taken and compressed with them, and 86 stay in the
  // view.
  const std::size_t n = std::min(block_size - lane.held, bytes.size());
  std::memcpy(lane.tail.data() + lane.held, bytes.data(), n);
  lane.held += n;
  lane.length += n;
  bytes.remove_prefix(n);
  if (lane.held < block_size) return;
  compress_one(lane.state.data(), lane.tail.data(), 1);
  lane.held = 0;
}

void Sha256Pair::update(int lane, std::string_view bytes) {
  Lane& l = lanes_[lane];
  if (!instructions_) {
    l.fallback->update(bytes);
    return;
  }
  // Afterwards either nothing is held or the view is empty, so later blocks cannot overtake held
  // bytes.
  if (l.held > 0) fill_tail(l, bytes);
  if (const std::size_t blocks = bytes.size() / block_size; blocks > 0) {
    compress_one(l.state.data(), bytes_of(bytes), blocks);
    l.length += blocks * block_size;
    bytes.remove_prefix(blocks * block_size);
  }
  if (!bytes.empty()) fill_tail(l, bytes);
}

void Sha256Pair::update_both(std::string_view& first, std::string_view& second) {
  if (!instructions_) {
    // Emptying the views lets a caller pass the leftovers to `update` without feeding anything
    // twice.
    update(0, std::exchange(first, {}));
    update(1, std::exchange(second, {}));
    return;
  }
  if (lanes_[0].held > 0) fill_tail(lanes_[0], first);
  if (lanes_[1].held > 0) fill_tail(lanes_[1], second);
  // A lane still holding bytes has had its view emptied.
  if (lanes_[0].held > 0 || lanes_[1].held > 0) return;
  // Views of 200 and 130 bytes give 2 blocks each, leaving 72 and 2 bytes for the caller to feed.
  const std::size_t blocks = std::min(first.size(), second.size()) / block_size;
  if (blocks == 0) return;
#if defined(__x86_64__)
  std::uint32_t* const states[2] = {lanes_[0].state.data(), lanes_[1].state.data()};
  const unsigned char* const data[2] = {bytes_of(first), bytes_of(second)};
  compress<2>(states, data, blocks);
#endif
  for (Lane& l : lanes_) l.length += blocks * block_size;
  first.remove_prefix(blocks * block_size);
  second.remove_prefix(blocks * block_size);
}

Sha256Bytes Sha256Pair::finish(int lane) {
  Lane& l = lanes_[lane];
  if (!instructions_) return l.fallback->finish();
  // The closing bit, zeros, and the length in bits, big-endian, in one block or two.
  std::array<unsigned char, 2 * block_size> last{};
  std::memcpy(last.data(), l.tail.data(), l.held);
  last[l.held] = 0x80;
  // The closing byte and the 8-byte length must fit: 55 held bytes fill one block exactly, 56 need
  // a second.
  const std::size_t size = l.held < block_size - 8 ? block_size : 2 * block_size;
  const std::uint64_t bits = l.length * 8;
  for (int i = 0; i < 8; ++i) last[size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress_one(l.state.data(), last.data(), size / block_size);
  Sha256Bytes digest{};
  // Writes each word from its highest byte down, as the digest is defined.
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(l.state[i] >> (24 - 8 * k));
  return digest;
}

}  // namespace quorvel::encodings
