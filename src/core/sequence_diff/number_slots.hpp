#pragma once

#include <cstddef>
#include <cstdint>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::sequence_diff {

// How many entries ahead a caller that knows the coming hashes readies their slots.
inline constexpr std::size_t SLOT_LOOK_AHEAD = 8;

// An open-addressing table of numbered entries (keys, row contents) that live elsewhere: each
// slot keeps the low half of an entry's hash, which picks the slot and skips most unequal
// entries, and the entry's number.
class NumberSlots {
 public:
  explicit NumberSlots(std::size_t expected_numbers) : slots_(capacity_for(expected_numbers), true) {}

  // Readies the slot of a hash that find_or_file() is soon given.
  void prefetch(std::uint64_t hash) const noexcept { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // The number filed under the hash for which same(number) holds; else `next` (the count of
  // numbers filed so far), filed under it.
  template <class Same>
  std::uint32_t find_or_file(std::uint64_t hash, std::uint32_t next, Same&& same) {
    if (2 * (std::size_t{next} + 1) > slots_.size()) grow();
    const auto tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = tag & mask;; slot = (slot + 1) & mask) {
      const std::uint64_t entry = slots_[slot];
      if (entry == 0) {
        slots_[slot] = (std::uint64_t{tag} << 32) | (std::uint64_t{next} + 1);
        return next;
      }
      const auto number = static_cast<std::uint32_t>(entry - 1);
      if (static_cast<std::uint32_t>(entry >> 32) == tag && same(number)) return number;
    }
  }

 private:
  static std::size_t capacity_for(std::size_t numbers) {
    std::size_t capacity = 16;
    while (capacity < 2 * numbers) capacity *= 2;
    return capacity;
  }

  void grow() {
    file_io::ZeroedArray<std::uint64_t> old = std::move(slots_);
    slots_ = file_io::ZeroedArray<std::uint64_t>(old.size() * 2, true);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i] == 0) continue;
      std::size_t slot = (old[i] >> 32) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = old[i];
    }
  }

  // (hash low half << 32) | (number + 1); 0 for a free slot.
  file_io::ZeroedArray<std::uint64_t> slots_;
};

// The same in half the room, for fewer than MAX_NUMBERS numbers: a slot keeps an entry's number
// and the top bits of its hash's low half, so that growing asks for each entry's hash again.
class NarrowNumberSlots {
 public:
  static constexpr unsigned NUMBER_BITS = 23;
  static constexpr std::size_t MAX_NUMBERS = (std::size_t{1} << NUMBER_BITS) - 1;

  explicit NarrowNumberSlots(std::size_t expected_numbers) : slots_(capacity_for(expected_numbers), true) {}

  void prefetch(std::uint64_t hash) const noexcept { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

  // As NumberSlots::find_or_file, `next` below MAX_NUMBERS; hash_of(number) gives the hash an
  // entry was filed under.
  template <class Same, class HashOf>
  std::uint32_t find_or_file(std::uint64_t hash, std::uint32_t next, Same&& same, HashOf&& hash_of) {
    if (2 * (std::size_t{next} + 1) > slots_.size()) grow(hash_of);
    const auto tag = static_cast<std::uint32_t>(hash);
    const std::uint32_t check = tag >> NUMBER_BITS;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = tag & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t entry = slots_[slot];
      if (entry == 0) {
        slots_[slot] = (check << NUMBER_BITS) | (next + 1);
        return next;
      }
      const std::uint32_t number = (entry & NUMBER_MASK) - 1;
      if ((entry >> NUMBER_BITS) == check && same(number)) return number;
    }
  }

 private:
  static constexpr std::uint32_t NUMBER_MASK = (std::uint32_t{1} << NUMBER_BITS) - 1;

  static std::size_t capacity_for(std::size_t numbers) {
    std::size_t capacity = 16;
    while (capacity < 2 * numbers) capacity *= 2;
    return capacity;
  }

  template <class HashOf>
  void grow(HashOf& hash_of) {
    file_io::ZeroedArray<std::uint32_t> old = std::move(slots_);
    slots_ = file_io::ZeroedArray<std::uint32_t>(old.size() * 2, true);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i] == 0) continue;
      std::size_t slot = static_cast<std::uint32_t>(hash_of((old[i] & NUMBER_MASK) - 1)) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = old[i];
    }
  }

  // (top bits of the hash's low half << NUMBER_BITS) | (number + 1); 0 for a free slot.
  file_io::ZeroedArray<std::uint32_t> slots_;
};

}  // namespace quorvel::comparison::sequence_diff
