/*
 * Builds a hash table from texts to their positions in a list, and looks texts up in it one by one
 * or in bulk. A slot holds a 32-bit tag and a position but no text, so a hit is confirmed by
 * reading the list, which must be the one the table was built from. Building and bulk lookup both
 * take their hashes from a helper that works eight texts ahead.
 */
#include "engines/structured/text_index.hpp"

#include <xxhash.h>

#include <array>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::structured {

// The hashes of a list's texts a few steps ahead, their slots fetched meanwhile: a large table is
// mostly cache misses, which then overlap.
class TextIndex::Lookahead {
 public:
  Lookahead(const TextIndex& index, const TextList& texts) : index_(index), texts_(texts) {
    for (std::size_t i = 0; i < distance && i < texts.size(); ++i) fetch(i);
  }
  std::uint64_t hash(std::size_t i) {
    // Entry i shares its place with i + 8, so the hash is read before the fetch overwrites it, and
    // calls must go through 0, 1, 2 and on without gaps.
    const std::uint64_t h = hashes_[i % distance];
    if (i + distance < texts_.size()) fetch(i + distance);
    return h;
  }

 private:
  static constexpr std::size_t distance = 8;
  void fetch(std::size_t i) {
    const std::string_view text = texts_[i];
    const std::uint64_t h = XXH3_64bits(text.data(), text.size());
    hashes_[i % distance] = h;
    __builtin_prefetch(&index_.slots_[h & index_.mask_]);
  }
  const TextIndex& index_;
  const TextList& texts_;
  std::array<std::uint64_t, distance> hashes_{};
};

void TextList::reserve(std::size_t count) {
  constexpr std::size_t bytes_per_text = 16;
  file_io::reserve_on_huge_pages(ends_, count);
  file_io::reserve_on_huge_pages(bytes_, count * bytes_per_text);
}

TextIndex::TextIndex(const TextList& texts, Repeats repeats) {
  // A power of two lets the mask stand in for a modulo, and at least twice the count keeps half
  // the slots empty, so probing ends: 10 texts get 32 slots.
  std::size_t capacity = 16;
  while (capacity < 2 * texts.size()) capacity *= 2;
  // The table of a large list is written all over: huge pages spare a fault per page.
  file_io::reserve_on_huge_pages(slots_, capacity);
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  // Must come after the slots and mask are set, since its constructor prefetches with both.
  Lookahead ahead(*this, texts);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    const std::uint64_t h = ahead.hash(i);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      // The highest 32-bit position marks an empty slot, so the list must stay shorter than that.
      if (slot.position == empty) {
        slot = {tag, static_cast<std::uint32_t>(i)};
        break;
      }
      // Comparing tags first spares most reads of the list's text.
      if (slot.tag == tag && texts[slot.position] == text) {
        repeats_ = true;
        if (repeats == Repeats::KeepLast) slot.position = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
}

std::optional<std::size_t> TextIndex::find(std::string_view text, const TextList& texts) const {
  return find(text, XXH3_64bits(text.data(), text.size()), texts);
}

void TextIndex::find_all(const TextList& keys, const TextList& texts, std::vector<std::uint32_t>& out,
                         std::uint32_t missing) const {
  Lookahead ahead(*this, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto found = find(keys[i], ahead.hash(i), texts);
    // The output is written by index and not resized, so it needs an entry for each key
    // beforehand.
    out[i] = found ? static_cast<std::uint32_t>(*found) : missing;
  }
}

std::optional<std::size_t> TextIndex::find(std::string_view text, std::uint64_t h, const TextList& texts) const {
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    // Slots are not removed once filled, so the text would have been placed here at the latest.
    if (slot.position == empty) return std::nullopt;
    if (slot.tag == tag && texts[slot.position] == text) return slot.position;
  }
}

}  // namespace quorvel::comparison::structured
