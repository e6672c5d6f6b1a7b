/*
 * Builds and searches a linear-probing hash table whose slots hold half of a text's hash and its
 * position. The low hash bits choose the slot and the high 32 bits rule out most mismatches before
 * texts are compared.
 */
#include "comparison/structured/text_index.hpp"

#include <xxhash.h>

namespace quorvel::comparison::structured {

void TextIndex::reserve(std::size_t count) {
  // The capacity is a power of two, as the mask requires, and at least twice the count, so an
  // empty slot always remains to end a probe: 9 texts get 32 slots.
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  texts_.reserve(count);
}

void TextIndex::add(std::string_view text, Repeats repeats) {
  const auto position = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(text);
  const std::uint64_t h = XXH3_64bits(text.data(), text.size());
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    Slot& slot = slots_[at];
    if (slot.position == empty) {
      slot = {tag, position};
      return;
    }
    if (slot.tag == tag && texts_[slot.position] == text) {
      repeats_ = true;
      if (repeats == Repeats::KeepLast) slot.position = position;
      return;
    }
  }
}

std::optional<std::size_t> TextIndex::find(std::string_view text) const {
  const std::uint64_t h = XXH3_64bits(text.data(), text.size());
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.position == empty) return std::nullopt;
    if (slot.tag == tag && texts_[slot.position] == text) return slot.position;
  }
}

}  // namespace quorvel::comparison::structured
