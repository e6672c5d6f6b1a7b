#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/process_seed.hpp"

namespace quorvel::comparison::sequence_diff {

std::uint64_t intern_hash(std::string_view key, std::uint64_t seed) noexcept;
std::uint64_t intern_hash(std::uint64_t key, std::uint64_t seed) noexcept;

// Gives each distinct key the next identity (0, 1, 2, ...) in the order keys are first seen.
// Text keys are kept as views: the texts must outlive the table.
template <typename Key>
class InternTable {
 public:
  // `expected_keys` bounds the room taken at first, up to a cap: beyond it the table grows with
  // the keys it meets, as a text of many lines may hold few distinct ones.
  explicit InternTable(std::size_t expected_keys) : seed_(value::process_seed()) {
    const std::size_t first = std::min<std::size_t>(expected_keys, FIRST_KEYS);
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < first * 2) {
      capacity *= 2;
      --shift_;
    }
    slots_ = file_io::ZeroedArray<std::uint64_t>(capacity, true);
    file_io::reserve_on_huge_pages(keys_, first);
  }

  std::size_t size() const noexcept { return keys_.size(); }
  std::uint64_t hash(const Key& key) const noexcept { return intern_hash(key, seed_); }

  // The slot a hash starts its probe at, to be fetched ahead of use.
  const void* probe_start(std::uint64_t hash) const noexcept { return &slots_[hash >> shift_]; }

  Identity id_of(const Key& key) { return id_with_hash(key, hash(key)); }

  Identity id_with_hash(const Key& key, std::uint64_t hash) {
    // A slot holds the upper half of its key's hash and the key's identity plus 1; 0 is empty.
    // The probe starts at the hash's top bits, which the slot keeps, so growing never hashes a
    // key again.
    const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFF};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash >> shift_;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        if ((keys_.size() + 1) * 2 > slots_.size()) {
          grow();
          return id_with_hash(key, hash);
        }
        const auto id = static_cast<Identity>(keys_.size());
        keys_.push_back(key);
        slots_[at] = tag | (std::uint64_t{id} + 1);
        return id;
      }
      if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag) {
        const auto id = static_cast<Identity>((slot & 0xFFFFFFFF) - 1);
        if (keys_[id] == key) return id;
      }
    }
  }

 private:
  // Room for two million keys at first (32 MiB of slots, touched only where used) serves most
  // texts without growing.
  static constexpr std::size_t FIRST_KEYS = std::size_t{1} << 21;

  void grow() {
    file_io::ZeroedArray<std::uint64_t> bigger(slots_.size() * 2, true);
    const unsigned shift = shift_ - 1;
    const std::size_t mask = bigger.size() - 1;
    const auto place = [&](std::uint64_t slot, std::uint64_t top) {
      std::size_t at = top >> shift;
      while (bigger[at] != 0) at = (at + 1) & mask;
      bigger[at] = slot;
    };
    if (shift >= 32) {
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] != 0) place(slots_[i], slots_[i] & ~std::uint64_t{0xFFFFFFFF});
      }
    } else {
      // Past 2^32 slots the kept half no longer holds the place: hash the keys again.
      for (std::size_t id = 0; id < keys_.size(); ++id) {
        const std::uint64_t h = hash(keys_[id]);
        place((h & ~std::uint64_t{0xFFFFFFFF}) | (id + 1), h);
      }
    }
    slots_ = std::move(bigger);
    shift_ = shift;
  }

  std::uint64_t seed_;
  // 64 less the bits of the slot count: a probe starts at hash >> shift_.
  unsigned shift_ = 60;
  file_io::ZeroedArray<std::uint64_t> slots_;
  std::vector<Key> keys_;
};

using TextInternTable = InternTable<std::string_view>;
using NumberInternTable = InternTable<std::uint64_t>;

// The identities of keys, entered into a table that one diff shares between its two sides.
std::vector<Identity> intern(std::span<const std::string_view> keys, TextInternTable& table);
std::vector<Identity> intern(std::span<const std::string> keys, TextInternTable& table);
// Keys read one at a time, `key_of(i)` for each i below `count`, for callers that hold no list.
std::vector<Identity> intern(std::size_t count, const std::function<std::string_view(std::size_t)>& key_of,
                             TextInternTable& table);
std::vector<Identity> intern(std::span<const std::size_t> keys, NumberInternTable& table);
std::vector<Identity> intern(std::span<const Identity> keys, NumberInternTable& table);

}  // namespace quorvel::comparison::sequence_diff
