#include "core/sequence_diff/keyed_pairing.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/sequence_diff/number_slots.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/process_seed.hpp"

#include <xxhash.h>

namespace quorvel::comparison::sequence_diff {

namespace {

constexpr std::uint32_t NO_ROW = UINT32_MAX;

// The key texts of both sides, numbered in the order they are first met.
class KeyIndex {
 public:
  explicit KeyIndex(std::size_t expected_keys) : slots_(expected_keys) {
    file_io::reserve_on_huge_pages(ends_, expected_keys);
  }

  std::size_t size() const noexcept { return ends_.size(); }

  void prefetch(std::uint64_t hash) const noexcept { slots_.prefetch(hash); }

  // The number of a key text of the given hash, entered when new.
  std::uint32_t enter(std::string_view text, std::uint64_t hash) {
    const auto next = static_cast<std::uint32_t>(ends_.size());
    const std::uint32_t k = slots_.find_or_file(hash, next, [&](std::uint32_t known) { return key(known) == text; });
    if (k == next) {
      texts_ += text;
      ends_.push_back(texts_.size());
    }
    return k;
  }

 private:
  std::string_view key(std::uint32_t k) const noexcept {
    const std::size_t start = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(texts_).substr(start, ends_[k] - start);
  }

  std::string texts_;
  std::vector<std::size_t> ends_;
  NumberSlots slots_;
};

// One side's rows per key number, each row linked to the row of its key before it, and the
// side's keys in the order of their first rows.
class FiledRows {
 public:
  explicit FiledRows(std::size_t rows) {
    file_io::reserve_on_huge_pages(previous_, rows);
    previous_.assign(rows, NO_ROW);
  }

  bool has(std::uint32_t key) const noexcept { return key < last_.size() && last_[key] != NO_ROW; }

  // Files a row under its key; whether it is the key's second row.
  bool add(std::uint32_t key, std::uint32_t row) {
    if (key >= last_.size()) last_.resize(std::size_t{key} + 1, NO_ROW);
    const std::uint32_t before = last_[key];
    if (before == NO_ROW) order_.push_back(key);
    previous_[row] = before;
    last_[key] = row;
    return before != NO_ROW && previous_[before] == NO_ROW;
  }

  const std::vector<std::uint32_t>& order() const noexcept { return order_; }

  // The rows of a key in table order.
  void rows(std::uint32_t key, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (key < last_.size())
      for (std::uint32_t r = last_[key]; r != NO_ROW; r = previous_[r]) out.push_back(r);
    std::reverse(out.begin(), out.end());
  }

 private:
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> previous_;
  std::vector<std::uint32_t> order_;
};

void file_side(const KeyedRows& side, KeyIndex& index, FiledRows& filed, KeyedSide which,
               const DuplicateKey& duplicate) {
  std::string text;
  for (std::size_t i = 0; i < side.count; ++i) {
    if (i + SLOT_LOOK_AHEAD < side.hashes.size()) index.prefetch(side.hashes[i + SLOT_LOOK_AHEAD]);
    side.key_text(i, text);
    const std::uint32_t k = index.enter(text, side.hashes[i]);
    if (filed.add(k, static_cast<std::uint32_t>(i)) && duplicate) duplicate(which, static_cast<std::uint32_t>(i));
  }
}

// The keys in merged order: the leading side's, each followed by the keys only the other side
// has whose last shared key before them is that one.
std::vector<std::uint32_t> merged_keys(const FiledRows& leading, const FiledRows& other, std::size_t key_count) {
  constexpr std::uint32_t NO_PLACE = UINT32_MAX;
  std::vector<std::uint32_t> place(key_count, NO_PLACE);
  for (std::size_t i = 0; i < leading.order().size(); ++i) place[leading.order()[i]] = static_cast<std::uint32_t>(i);
  // Other-only keys as (slot, key): slot 0 before the first leading key, slot i + 1 after the
  // leading key at place i; in the other side's order within a slot.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> attached;
  std::uint32_t slot = 0;
  for (const std::uint32_t k : other.order()) {
    if (place[k] != NO_PLACE)
      slot = place[k] + 1;
    else
      attached.emplace_back(slot, k);
  }
  std::stable_sort(attached.begin(), attached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint32_t> keys;
  keys.reserve(key_count);
  std::size_t next = 0;
  auto attached_at = [&](std::uint32_t at) {
    for (; next < attached.size() && attached[next].first == at; ++next) keys.push_back(attached[next].second);
  };
  attached_at(0);
  for (std::size_t i = 0; i < leading.order().size(); ++i) {
    keys.push_back(leading.order()[i]);
    attached_at(static_cast<std::uint32_t>(i + 1));
  }
  return keys;
}

}  // namespace

std::vector<std::uint64_t> key_hashes(std::size_t count, const KeyTextOf& key_text) {
  std::vector<std::uint64_t> hashes;
  file_io::reserve_on_huge_pages(hashes, count);
  hashes.resize(count);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    key_text(i, text);
    hashes[i] = XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed());
  }
  return hashes;
}

std::vector<KeyedPair> keyed_pairs(const KeyedRows& left, const KeyedRows& right, KeyedSide leading,
                                   const DuplicateKey& duplicate) {
  std::vector<std::uint32_t> keys;
  FiledRows left_rows(left.count);
  FiledRows right_rows(right.count);
  {
    // Filed in a scope of its own, so that the key index is gone before the pairs take its room.
    KeyIndex index(std::max(left.count, right.count));
    file_side(left, index, left_rows, KeyedSide::Left, duplicate);
    file_side(right, index, right_rows, KeyedSide::Right, duplicate);
    keys = leading == KeyedSide::Left ? merged_keys(left_rows, right_rows, index.size())
                                      : merged_keys(right_rows, left_rows, index.size());
  }
  std::vector<KeyedPair> pairs;
  file_io::reserve_on_huge_pages(pairs, std::max(left.count, right.count));
  std::vector<std::uint32_t> l;
  std::vector<std::uint32_t> r;
  for (const std::uint32_t k : keys) {
    left_rows.rows(k, l);
    right_rows.rows(k, r);
    const auto n = static_cast<std::uint32_t>(std::max(l.size(), r.size()));
    for (std::uint32_t j = 0; j < n; ++j) {
      KeyedPair& pair = pairs.emplace_back();
      pair.index = j;
      pair.count = n;
      if (j < l.size()) pair.left = l[j];
      if (j < r.size()) pair.right = r[j];
    }
  }
  return pairs;
}

}  // namespace quorvel::comparison::sequence_diff
