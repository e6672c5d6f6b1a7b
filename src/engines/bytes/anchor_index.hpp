#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::bytes {

// The block hash: from 0, hash = hash × HASH_BASE + (byte + 1) for each byte, modulo 2^64. A
// window rolls by taking out its first byte's (b + 1) × HASH_BASE^(c − 1) and taking in the next.
inline constexpr std::uint64_t HASH_BASE = 1'099'511'628'211ULL;

// HASH_BASE^(c − 1), the weight of a window's first byte.
std::uint64_t outgoing_weight(std::uint64_t block) noexcept;

inline std::uint64_t roll(std::uint64_t hash, unsigned char outgoing, unsigned char incoming,
                          std::uint64_t weight) noexcept {
  return (hash - (outgoing + 1ULL) * weight) * HASH_BASE + (incoming + 1ULL);
}

// Feeds `count` bytes of four blocks at once: four interleaved lanes, each the hash above.
void hash_four(const unsigned char* const bytes[4], std::size_t count, std::uint64_t hashes[4]) noexcept;
// Feeds `count` bytes to one hash.
std::uint64_t hash_more(std::uint64_t hash, const unsigned char* bytes, std::size_t count) noexcept;

// The hashes of `blocks` blocks of `block` bytes each that follow one another from `bytes`, into
// `hashes`: a large count on four threads, each hashing a run of blocks.
void hash_blocks(const unsigned char* bytes, std::uint64_t block, std::uint64_t blocks, std::uint64_t* hashes);

// The SplitMix64 finalizer: spreads the bits of a block hash, whose low bits alone say little.
std::uint64_t mix(std::uint64_t key) noexcept;

// Block hashes to the blocks they belong to, for finding the left side's blocks again on the
// right: one flat open-addressed table sized to the block count. A hash met twice is ambiguous
// and finds nothing.
class AnchorIndex {
 public:
  // Room for `blocks` blocks (fewer than 2^32 − 1).
  explicit AnchorIndex(std::uint64_t blocks);

  void insert(std::uint64_t hash, std::uint32_t block) noexcept;
  // Inserts block i with hashes[i] for every i below `blocks`, as one insert each would; a large
  // count on four threads, each filling a quarter of the table.
  void insert_all(const std::uint64_t* hashes, std::uint64_t blocks);
  // Starts loading the slot where this hash's search begins, so that an insert soon after does
  // not wait for memory.
  void prefetch(std::uint64_t hash) const noexcept { fetch(home(hash)); }
  // The same for a lookup: a search for a hash no block has runs on to the next free slot, often
  // into the next line, which is fetched too.
  void prefetch_search(std::uint64_t hash) const noexcept {
    const std::size_t at = home(hash);
    fetch(at);
    fetch(std::min(at + LINE_SLOTS, slots_.size() - 1));
  }
  // The only block with this hash; none when no block has it or several do.
  std::optional<std::uint32_t> find(std::uint64_t hash) const noexcept;

 private:
  // The block number plus 1; 0 for a free slot.
  struct Slot {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t block = 0;
  };
  static constexpr std::uint32_t AMBIGUOUS = 0xFFFF'FFFF;
  // Slots a cache line holds, about.
  static constexpr std::size_t LINE_SLOTS = 64 / 12;

  std::size_t home(std::uint64_t hash) const noexcept;
  void fetch(std::size_t at) const noexcept {
    const Slot* slot = &slots_[at];
    // g++ 12 drops a prefetch whose address it can see through; the empty asm keeps it.
    asm volatile("" : : "r"(slot));
    __builtin_prefetch(slot, 1);
  }
  // Inserts from `at`, the hash's home, unless its search would reach `end` first: false then.
  bool insert_before(std::uint64_t hash, std::uint32_t block, std::size_t at, std::size_t end) noexcept;

  file_io::ZeroedArray<Slot> slots_;
};

}  // namespace quorvel::comparison::bytes
