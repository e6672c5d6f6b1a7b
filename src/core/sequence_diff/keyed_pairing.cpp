#include "core/sequence_diff/keyed_pairing.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/sequence_diff/number_slots.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/value/process_seed.hpp"

#include <xxhash.h>

namespace quorvel::comparison::sequence_diff {

namespace {

constexpr std::uint32_t NO_ROW = UINT32_MAX;

// One side's rows per key number, and the side's keys in the order of their first rows. The
// side filed first numbers its keys as it meets them, so their order is their numbers. A key's
// further rows, rarely met, are chained from its first row and cost nothing until then.
class FiledRows {
 public:
  FiledRows(std::size_t rows, bool filed_first) : filed_first_(filed_first), next_(rows, false) {
    file_io::reserve_on_huge_pages(first_, rows);
    if (!filed_first) file_io::reserve_on_huge_pages(order_, rows);
  }

  bool has(std::uint32_t key) const noexcept { return key < first_.size() && first_[key] != NO_ROW; }
  // The first row of a key the side has.
  std::uint32_t first_row(std::uint32_t key) const noexcept { return first_[key]; }

  // Files a row under its key; whether it is the key's second row.
  bool add(std::uint32_t key, std::uint32_t row) {
    if (key >= first_.size()) {
      file_io::make_room_on_huge_pages(first_, std::size_t{key} + 1 - first_.size());
      first_.resize(std::size_t{key} + 1, NO_ROW);
    }
    if (first_[key] == NO_ROW) {
      first_[key] = row;
      if (!filed_first_) {
        file_io::make_room_on_huge_pages(order_);
        order_.push_back(key);
      }
      return false;
    }
    const auto [last, second] = last_.try_emplace(key, first_[key]);
    next_[last->second] = row + 1;
    last->second = row;
    return second;
  }

  std::size_t key_count() const noexcept { return filed_first_ ? first_.size() : order_.size(); }
  // The key at a place of the side's order.
  std::uint32_t key_at(std::size_t place) const noexcept {
    return filed_first_ ? static_cast<std::uint32_t>(place) : order_[place];
  }
  // The place of a key in the side's order, for the side filed first.
  std::optional<std::uint32_t> place_of_own(std::uint32_t key) const noexcept {
    if (has(key)) return key;
    return std::nullopt;
  }
  bool filed_first() const noexcept { return filed_first_; }

  // The rows of a key in table order.
  void rows(std::uint32_t key, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (!has(key)) return;
    for (std::uint32_t r = first_[key];; r = next_[r] - 1) {
      out.push_back(r);
      if (next_[r] == 0) break;
    }
  }

 private:
  bool filed_first_;
  std::vector<std::uint32_t> first_;
  // Per row: the next row of its key, plus one; 0 for none.
  file_io::ZeroedArray<std::uint32_t> next_;
  // The last row of each key with several rows.
  std::unordered_map<std::uint32_t, std::uint32_t> last_;
  std::vector<std::uint32_t> order_;
};

std::uint32_t key_tag(std::string_view text) noexcept {
  return static_cast<std::uint32_t>(XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed()));
}

// The key texts of both sides, numbered in the order they are first met. A key keeps no text of
// its own: its first row, filed on the side that met it first, gives it again when a hash meets
// it (keys of the side filed first are numbered before any of the other's).
template <class Slots>
class KeyIndex {
 public:
  KeyIndex(std::size_t expected_keys, const KeyedRows& first, const FiledRows& first_filed, const KeyedRows& second,
           const FiledRows& second_filed)
      : slots_(expected_keys), first_(first), first_filed_(first_filed), second_(second), second_filed_(second_filed) {}

  std::size_t size() const noexcept { return size_; }

  void prefetch(std::uint64_t hash) const noexcept { slots_.prefetch(hash); }

  // The number of a key text of the given hash, entered when new; its first row is filed next.
  std::uint32_t enter(std::string_view text, std::uint64_t hash) {
    const auto next = static_cast<std::uint32_t>(size_);
    const auto same = [&](std::uint32_t known) { return key(known) == text; };
    std::uint32_t k = 0;
    if constexpr (std::is_same_v<Slots, NarrowNumberSlots>)
      k = slots_.find_or_file(hash, next, same, [&](std::uint32_t known) { return key_tag(key(known)); });
    else
      k = slots_.find_or_file(hash, next, same);
    if (k == next) ++size_;
    return k;
  }

 private:
  std::string_view key(std::uint32_t k) {
    if (k < first_filed_.key_count())
      first_.key_text(first_filed_.first_row(k), known_);
    else
      second_.key_text(second_filed_.first_row(k), known_);
    return known_;
  }

  Slots slots_;
  const KeyedRows& first_;
  const FiledRows& first_filed_;
  const KeyedRows& second_;
  const FiledRows& second_filed_;
  std::size_t size_ = 0;
  std::string known_;
};

// Rows are filed a batch at a time: the batch's key texts made and their slots fetched first, so
// that a side given no hashes needs no room for them.
constexpr std::size_t FILING_BATCH = 2 * SLOT_LOOK_AHEAD;

template <class Index>
void file_side(const KeyedRows& side, Index& index, FiledRows& filed, KeyedSide which,
               const DuplicateKey& duplicate) {
  std::array<std::string, FILING_BATCH> texts;
  std::array<std::uint32_t, FILING_BATCH> tags{};
  for (std::size_t start = 0; start < side.count; start += FILING_BATCH) {
    const std::size_t n = std::min(FILING_BATCH, side.count - start);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = start + j;
      side.key_text(i, texts[j]);
      tags[j] = side.hashes.empty() ? key_tag(texts[j]) : static_cast<std::uint32_t>(side.hashes[i]);
      index.prefetch(tags[j]);
    }
    for (std::size_t j = 0; j < n; ++j) {
      const auto row = static_cast<std::uint32_t>(start + j);
      const std::uint32_t k = index.enter(texts[j], tags[j]);
      if (filed.add(k, row) && duplicate) duplicate(which, row);
    }
  }
}

// Calls each(key) for the keys in merged order: the leading side's, each followed by the keys
// only the other side has whose last shared key before them is that one.
template <class Each>
void in_merged_order(const FiledRows& leading, const FiledRows& other, std::size_t key_count, Each&& each) {
  constexpr std::uint32_t NO_PLACE = UINT32_MAX;
  // The leading side's place of each key: its number when it was filed first.
  std::vector<std::uint32_t> places;
  if (!leading.filed_first()) {
    places.assign(key_count, NO_PLACE);
    for (std::size_t i = 0; i < leading.key_count(); ++i) places[leading.key_at(i)] = static_cast<std::uint32_t>(i);
  }
  const auto place = [&](std::uint32_t k) {
    if (leading.filed_first()) return leading.place_of_own(k).value_or(NO_PLACE);
    return places[k];
  };
  // Other-only keys as (slot, key): slot 0 before the first leading key, slot i + 1 after the
  // leading key at place i; in the other side's order within a slot.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> attached;
  std::uint32_t slot = 0;
  for (std::size_t i = 0; i < other.key_count(); ++i) {
    const std::uint32_t k = other.key_at(i);
    if (const std::uint32_t p = place(k); p != NO_PLACE)
      slot = p + 1;
    else
      attached.emplace_back(slot, k);
  }
  places = {};
  std::stable_sort(attached.begin(), attached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t next = 0;
  auto attached_at = [&](std::uint32_t at) {
    for (; next < attached.size() && attached[next].first == at; ++next) each(attached[next].second);
  };
  attached_at(0);
  for (std::size_t i = 0; i < leading.key_count(); ++i) {
    each(leading.key_at(i));
    attached_at(static_cast<std::uint32_t>(i + 1));
  }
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

void for_each_keyed_pair(const KeyedRows& left, const KeyedRows& right, KeyedSide leading, const DuplicateKey& duplicate,
                         const EachKeyedPair& each) {
  FiledRows left_rows(left.count, true);
  FiledRows right_rows(right.count, false);
  std::size_t key_count = 0;
  {
    // Filed in a scope of its own, so that the key index is gone before the pairs take its room.
    const auto file_both = [&](auto& index) {
      file_side(left, index, left_rows, KeyedSide::Left, duplicate);
      file_side(right, index, right_rows, KeyedSide::Right, duplicate);
      key_count = index.size();
    };
    const std::size_t expected = std::max(left.count, right.count);
    // Key numbers stay below the rows of both sides.
    if (left.count + right.count < NarrowNumberSlots::MAX_NUMBERS) {
      KeyIndex<NarrowNumberSlots> index(expected, left, left_rows, right, right_rows);
      file_both(index);
    } else {
      KeyIndex<NumberSlots> index(expected, left, left_rows, right, right_rows);
      file_both(index);
    }
  }
  std::vector<std::uint32_t> l;
  std::vector<std::uint32_t> r;
  KeyedPair pair;
  const auto pairs_of = [&](std::uint32_t k) {
    left_rows.rows(k, l);
    right_rows.rows(k, r);
    const auto n = static_cast<std::uint32_t>(std::max(l.size(), r.size()));
    for (std::uint32_t j = 0; j < n; ++j) {
      pair.index = j;
      pair.count = n;
      pair.left = j < l.size() ? std::optional<std::uint32_t>(l[j]) : std::nullopt;
      pair.right = j < r.size() ? std::optional<std::uint32_t>(r[j]) : std::nullopt;
      each(pair);
    }
  };
  if (leading == KeyedSide::Left)
    in_merged_order(left_rows, right_rows, key_count, pairs_of);
  else
    in_merged_order(right_rows, left_rows, key_count, pairs_of);
}

std::vector<KeyedPair> keyed_pairs(const KeyedRows& left, const KeyedRows& right, KeyedSide leading,
                                   const DuplicateKey& duplicate) {
  std::vector<KeyedPair> pairs;
  file_io::reserve_on_huge_pages(pairs, std::max(left.count, right.count));
  for_each_keyed_pair(left, right, leading, duplicate, [&](const KeyedPair& pair) { pairs.push_back(pair); });
  return pairs;
}

}  // namespace quorvel::comparison::sequence_diff
