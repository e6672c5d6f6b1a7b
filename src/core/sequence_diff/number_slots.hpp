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

}  // namespace quorvel::comparison::sequence_diff
