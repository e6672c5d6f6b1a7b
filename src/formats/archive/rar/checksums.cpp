/*
 * Computes the two checksums used for RAR members: CRC-32 through zlib, and BLAKE2sp written out
 * here. BLAKE2sp deals its input in 64-byte blocks to eight BLAKE2s leaves, then hashes the eight
 * leaf digests in a root state. The free functions init, update, compress and finish work on a
 * single state, and the class drives nine of them. Bytes may come in pieces of any size, but
 * finish pads and alters the states, so it ends the object's use.
 */
#include "formats/archive/rar/checksums.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quorvel::comparison::rar {

namespace {

// zlib takes a length of type uInt; longer spans go in pieces.
constexpr std::size_t crc_piece = std::size_t{1} << 30;

// The eight starting words of BLAKE2s, used both for a fresh state and for the upper half of the
// working vector.
constexpr std::array<std::uint32_t, 8> blake2s_iv = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                                     0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
// Row r gives the order in which round r takes the sixteen message words.
constexpr std::uint8_t sigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0}};

// Holds for n from 1 to 31; zero would shift by the full width of 32, which is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into the state. The counter must already include the block's bytes. It
// is a template because the state type is private to Blake2sp: the type can be deduced here but
// not named.
template <typename State>
void compress(State& s, const std::uint8_t* block, bool last, bool last_node) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 | std::uint32_t(block[4 * i + 2]) << 16 |
           std::uint32_t(block[4 * i + 3]) << 24;
  std::uint32_t v[16];
  for (int i = 0; i < 8; ++i) v[i] = s.h[i], v[i + 8] = blake2s_iv[i];
  v[12] ^= std::uint32_t(s.counter);
  v[13] ^= std::uint32_t(s.counter >> 32);
  // The inverted words set the final block, and the last node of a layer, apart from all others.
  if (last) v[14] = ~v[14];
  if (last_node) v[15] = ~v[15];
  auto g = [&](int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
    v[a] = v[a] + v[b] + x, v[d] = rotr(v[d] ^ v[a], 16), v[c] = v[c] + v[d], v[b] = rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y, v[d] = rotr(v[d] ^ v[a], 8), v[c] = v[c] + v[d], v[b] = rotr(v[b] ^ v[c], 7);
  };
  for (const auto& r : sigma) {
    // Four column steps, then four diagonal ones; each uses two message words, so a round takes
    // all sixteen.
    g(0, 4, 8, 12, m[r[0]], m[r[1]]), g(1, 5, 9, 13, m[r[2]], m[r[3]]);
    g(2, 6, 10, 14, m[r[4]], m[r[5]]), g(3, 7, 11, 15, m[r[6]], m[r[7]]);
    g(0, 5, 10, 15, m[r[8]], m[r[9]]), g(1, 6, 11, 12, m[r[10]], m[r[11]]);
    g(2, 7, 8, 13, m[r[12]], m[r[13]]), g(3, 4, 9, 14, m[r[14]], m[r[15]]);
  }
  for (int i = 0; i < 8; ++i) s.h[i] ^= v[i] ^ v[i + 8];
}

template <typename State>
void init(State& s, std::uint32_t node_offset, std::uint8_t node_depth) {
  s.h = blake2s_iv;
  // These combine to 0x02080020.
  s.h[0] ^= 32u | 8u << 16 | 2u << 24;  // digest length, no key, fan-out 8, depth 2
  s.h[2] ^= node_offset;
  s.h[3] ^= std::uint32_t(node_depth) << 16 | 32u << 24;  // inner length 32
}

template <typename State>
void update(State& s, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The last block waits for more, since the final one is compressed differently.
    if (s.held == 64) {
      s.counter += 64;
      compress(s, s.buffer.data(), false, false);
      s.held = 0;
    }
    const std::size_t take = std::min(64 - s.held, bytes.size());
    std::memcpy(s.buffer.data() + s.held, bytes.data(), take);
    s.held += take;
    bytes = bytes.subspan(take);
  }
}

template <typename State>
std::array<std::uint8_t, 32> finish(State& s, bool last_node) {
  // Only real bytes count, not the padding. After 100 bytes, 64 are compressed and 36 held, so the
  // counter becomes 100 and 28 zero bytes fill the block. Empty input still compresses one zero
  // block.
  s.counter += s.held;
  std::fill(s.buffer.begin() + static_cast<std::ptrdiff_t>(s.held), s.buffer.end(), 0);
  compress(s, s.buffer.data(), true, last_node);
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = std::uint8_t(s.h[i] >> (8 * k));
  return out;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, std::span<const char> bytes) noexcept {
  uLong running = crc;
  // An empty span skips the call and returns crc unchanged; zlib would answer a null buffer with
  // its starting value 0.
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), crc_piece);
    running = ::crc32(running, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(running);
}

Blake2sp::Blake2sp() {
  // Leaves differ only by their offset, 0 to 7; the root has depth 1.
  for (std::uint32_t i = 0; i < 8; ++i) init(leaves_[i], i, 0);
  init(root_, 0, 1);
}

void Blake2sp::update(std::span<const char> bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  while (size > 0) {
    // Blocks of 64 bytes go to the leaves in turn.
    const std::size_t leaf = (fed_ / 64) % 8;
    // Never crosses a block border: with fed_ at 100 the leaf is 1 and at most 28 bytes are taken.
    // Byte 512 comes round to leaf 0 again.
    const std::size_t take = std::min<std::size_t>(64 - fed_ % 64, size);
    // Qualified, since the member function of the same name hides the free one.
    rar::update(leaves_[leaf], {data, take});
    data += take, size -= take, fed_ += take;
  }
}

std::array<std::uint8_t, 32> Blake2sp::finish() {
  for (std::size_t i = 0; i < 8; ++i) {
    // The last leaf and the root are each the last node of their layer, so both get the flag.
    const auto digest = rar::finish(leaves_[i], i == 7);
    rar::update(root_, std::span<const std::uint8_t>(digest));
  }
  return rar::finish(root_, true);
}

}  // namespace quorvel::comparison::rar
