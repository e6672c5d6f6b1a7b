/*
 * Turns lists of keys in several forms into lists of identities, one per key in the same order.
 * The overloads differ only in how key i is read; one batched loop hashes a run of keys, then
 * finds or enters each in the caller's table. The table lives on between calls, so equal keys in
 * two lists interned into one table get the same identity.
 */
#include "core/sequence_diff/intern.hpp"

#include <xxhash.h>

namespace quorvel::comparison::sequence_diff {

namespace {

// Hashes a batch ahead and fetches each probe's first slot a few keys before it is needed, so
// that the table's cache misses overlap.
template <typename Key, typename KeyOf>
std::vector<Identity> intern_keys(std::size_t count, KeyOf key_of, InternTable<Key>& table) {
  constexpr std::size_t batch = 1024;
  constexpr std::size_t ahead = 8;
  std::vector<Identity> ids;
  file_io::reserve_on_huge_pages(ids, count);
  ids.resize(count);
  std::vector<std::uint64_t> hashes(std::min(count, batch));
  for (std::size_t first = 0; first < count; first += batch) {
    const std::size_t end = std::min(count, first + batch);
    // A key is read twice, here for its hash and below for its lookup, so key_of must give the
    // same key both times.
    for (std::size_t i = first; i < end; ++i) hashes[i - first] = table.hash(key_of(i));
    for (std::size_t i = first; i < end; ++i) {
      // The look-ahead stops at the batch's end, as hashes holds no later ones: with 2,500 keys,
      // key 2,491 is the last to fetch ahead.
      if (i + ahead < end) __builtin_prefetch(table.probe_start(hashes[i + ahead - first]));
      ids[i] = table.id_with_hash(key_of(i), hashes[i - first]);
    }
  }
  return ids;
}

}  // namespace

std::uint64_t intern_hash(std::string_view key, std::uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(key.data(), key.size(), seed);
}

std::uint64_t intern_hash(std::uint64_t key, std::uint64_t seed) noexcept {
  return XXH3_64bits_withSeed(&key, sizeof key, seed);
}

std::vector<Identity> intern(std::span<const std::string_view> keys, TextInternTable& table) {
  return intern_keys(keys.size(), [&](std::size_t i) { return keys[i]; }, table);
}

std::vector<Identity> intern(std::span<const std::string> keys, TextInternTable& table) {
  return intern_keys(keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); }, table);
}

std::vector<Identity> intern(std::size_t count, const std::function<std::string_view(std::size_t)>& key_of,
                             TextInternTable& table) {
  return intern_keys(count, key_of, table);
}

std::vector<Identity> intern(std::span<const std::size_t> keys, NumberInternTable& table) {
  return intern_keys(keys.size(), [&](std::size_t i) { return static_cast<std::uint64_t>(keys[i]); }, table);
}

std::vector<Identity> intern(std::span<const Identity> keys, NumberInternTable& table) {
  return intern_keys(keys.size(), [&](std::size_t i) { return std::uint64_t{keys[i]}; }, table);
}

}  // namespace quorvel::comparison::sequence_diff
