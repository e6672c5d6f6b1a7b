/*
 * Pairs the items of two lists of XML nodes, so that a comparison knows which belong together.
 * Each item is reduced to an identity (element or not, name, key attribute), equal identities
 * share a number, and the two number lists are aligned in order. Where identities repeat on the
 * left, a second alignment anchored on equal canonical texts may compete with the first by cost.
 * Elements left over are then paired out of order by unique key, and after that leftover texts are
 * paired between their neighbours. The last functions turn finished pairs into insertion
 * positions.
 */
#include "engines/xml/alignment.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/sequence_diff/intern.hpp"
#include "core/sequence_diff/patience_diff.hpp"
#include "engines/xml/internal/common_subsequence.hpp"
#include "engines/xml/measures.hpp"
#include "engines/xml/paths.hpp"

namespace quorvel::comparison::xml {

namespace {

namespace diff = sequence_diff;

// Stands in for a right index that must not be used, because its identity occurs more than once or
// is already taken.
constexpr std::size_t ambiguous = std::numeric_limits<std::size_t>::max();

bool table_fits(std::size_t n, std::size_t m) noexcept {
  // Checks by division whether n * m would overflow; a wrapped product could look small enough to
  // fit.
  if (n != 0 && m > std::numeric_limits<std::size_t>::max() / n) return false;
  return n * m <= alignment_table_cells;
}

// Numbers equal keys alike, one numbering shared by both lists.
template <typename Key, typename Hash = std::hash<Key>>
class Numbering {
 public:
  explicit Numbering(std::size_t expected = 0) { numbers_.reserve(expected); }
  diff::Identity operator()(const Key& key) {
    // A new key gets the count of keys so far, so numbers run from 0 without gaps; a known key
    // keeps its first number.
    return numbers_.try_emplace(key, static_cast<diff::Identity>(numbers_.size())).first->second;
  }

 private:
  std::unordered_map<Key, diff::Identity, Hash> numbers_;
};

// A child as the key of an interning table, compared by its identity: the table keeps a pointer
// to the child's facts per distinct identity, not a copy of it.
struct ChildKey {
  // Not owned: the facts must stay in place as long as the table is used.
  const ChildFacts* child;

  friend bool operator==(const ChildKey& a, const ChildKey& b) noexcept {
    return identity(*a.child) == identity(*b.child);
  }
};

// Found by the interning table through the key's namespace.
std::uint64_t intern_hash(const ChildKey& key, std::uint64_t seed) noexcept {
  return intern_hash(identity(*key.child), seed);
}

// The table's hashes of both lists' children, left then right; long lists are hashed on the thread
// pool, where each hash waits on its child's key in cold memory.
std::vector<std::uint64_t> child_hashes(const diff::InternTable<ChildKey>& table, std::span<const ChildFacts> left,
                                        std::span<const ChildFacts> right) {
  std::vector<std::uint64_t> hashes(left.size() + right.size());
  const auto hash = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      // Every k fills only its own slot of a vector sized beforehand, so separate ranges can run
      // at once. With 3 left children, k = 4 is right child 1.
      hashes[k] = table.hash(ChildKey{k < left.size() ? &left[k] : &right[k - left.size()]});
    }
  };
  walk_list(hashes.size(), hash, 2 * parallel_list_size);
  return hashes;
}

std::uint64_t pairing_cost(std::span<const value::Node> left, std::span<const value::Node> right,
                           const std::vector<IndexPair>& pairs) {
  // Each unpaired item costs 1, and each pair costs its estimated differences. With 3 left items,
  // 4 right items and 2 pairs, the base is 3 + 4 - 4 = 3.
  std::uint64_t cost = left.size() + right.size() - 2 * pairs.size();
  for (const auto& [i, j] : pairs) cost += estimated_differences(left[i], right[j]);
  return cost;
}

// `left_identity_repeats`: fewer identities than items on the left.
bool worth_refining(std::span<const value::Node> left, std::span<const value::Node> right,
                    bool left_identity_repeats) {
  // Refining hashes and aligns whole texts, so it is kept for lists where identities alone leave a
  // choice of partners.
  if (!left_identity_repeats) return false;
  if (left.size() != right.size()) return true;
  std::size_t unequal = 0;
  // Counting stops at 2, as a single differing position in lists of equal length does not call for
  // refining.
  for (std::size_t k = 0; k < left.size() && unequal < 2; ++k) {
    if (!(left[k] == right[k])) ++unequal;
  }
  return unequal >= 2;
}

// Fixes items of equal canonical text as anchors, then aligns the gaps between them by identity.
// With 5 left and 6 right items and the anchor (2, 3), the gaps are left 0-1 with right 0-2, and
// left 3-4 with right 4-5; a pair (0, 1) found in the second gap is shifted to (3, 5).
std::vector<IndexPair> refined(std::span<const value::Node> left, std::span<const value::Node> right,
                               std::span<const diff::Identity> left_ids, std::span<const diff::Identity> right_ids) {
  Numbering<std::string> texts(left.size() + right.size());
  std::vector<diff::Identity> left_texts;
  std::vector<diff::Identity> right_texts;
  left_texts.reserve(left.size());
  right_texts.reserve(right.size());
  for (const auto& item : left) left_texts.push_back(texts(canonical_text_of(item)));
  for (const auto& item : right) right_texts.push_back(texts(canonical_text_of(item)));
  auto anchors = aligned_pairs(left_texts, right_texts);
  // A closing anchor past both ends makes the loop handle the gap after the last real anchor too.
  // It is no pair itself, so the loop stops before adding it.
  anchors.emplace_back(left.size(), right.size());
  std::vector<IndexPair> combined;
  std::size_t pa = 0;
  std::size_t pb = 0;
  for (const auto& [a, b] : anchors) {
    for (const auto& [i, j] : aligned_pairs(left_ids.subspan(pa, a - pa), right_ids.subspan(pb, b - pb))) {
      combined.emplace_back(pa + i, pb + j);
    }
    if (a == left.size() && b == right.size()) break;
    combined.emplace_back(a, b);
    pa = a + 1;
    pb = b + 1;
  }
  return combined;
}

// Pairs leftover keyed elements wherever they stand, provided the identity occurs once among the
// unmatched right items. Such pairs may cross the ones already found. It relies on the matched
// flags being up to date and updates them itself.
void keyed_moves(std::span<const ChildFacts> left, std::span<const ChildFacts> right, ChildPairs& result) {
  std::unordered_map<Identity, std::size_t, IdentityHash> unmatched;
  for (std::size_t j = 0; j < right.size(); ++j) {
    if (result.right_matched[j]) continue;
    const auto [place, fresh] = unmatched.try_emplace(identity(right[j]), j);
    if (!fresh) place->second = ambiguous;
  }
  if (unmatched.empty()) return;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (result.left_matched[i]) continue;
    const auto left_identity = identity(left[i]);
    // Texts and elements without a key have nothing that singles them out, so they are not treated
    // as moved.
    if (!left_identity.element || !left_identity.key) continue;
    const auto found = unmatched.find(left_identity);
    if (found == unmatched.end() || found->second == ambiguous) continue;
    const auto j = found->second;
    result.pairs.emplace_back(i, j);
    result.left_matched[i] = true;
    result.right_matched[j] = true;
    // Marks the right item as used, so a later left item with the same identity finds no partner.
    found->second = ambiguous;
    result.moved = true;
  }
}

// Pairs each leftover left text with the first free right text that lies between the partners of
// its neighbours. For the pairs (0, 0) and (2, 3), left text 1 may take right 1 or 2. Where moved
// pairs cross, the range can be empty and the text stays unpaired.
void pair_texts(std::span<const ChildFacts> left, std::span<const ChildFacts> right, ChildPairs& result) {
  const auto n = left.size();
  const auto m = right.size();
  const auto unpaired_text = [&](std::size_t i) { return !result.left_matched[i] && !left[i].element; };
  std::size_t first = 0;
  while (first < n && !unpaired_text(first)) ++first;
  if (first == n) return;
  // lo(i): the largest j + 1 over pairs left of i; hi(i): the smallest j over pairs right of i.
  std::vector<std::size_t> lo(n + 1, 0);
  std::vector<std::size_t> hi(n + 1, m);
  // The pairs may be unsorted here, since moves were appended, so each bound is gathered by
  // maximum or minimum first and spread over the list afterwards.
  for (const auto& [l, j] : result.pairs) {
    lo[l + 1] = std::max(lo[l + 1], j + 1);
    hi[l] = std::min(hi[l], j);
  }
  for (std::size_t i = 1; i <= n; ++i) lo[i] = std::max(lo[i], lo[i - 1]);
  std::vector<std::size_t> hi_after(n + 1, m);  // smallest j over pairs with l > i
  for (std::size_t i = n; i-- > 0;) hi_after[i] = std::min(hi_after[i + 1], i + 1 < n ? hi[i + 1] : m);
  // The bounds need no update for pairs added here: both only grow with i, and a used right text
  // is skipped, so later texts take later partners.
  for (std::size_t i = first; i < n; ++i) {
    if (!unpaired_text(i)) continue;
    for (std::size_t j = lo[i]; j < hi_after[i]; ++j) {
      if (result.right_matched[j] || right[j].element) continue;
      result.pairs.emplace_back(i, j);
      result.left_matched[i] = true;
      result.right_matched[j] = true;
      break;
    }
  }
}

}  // namespace

std::size_t IdentityHash::operator()(const Identity& identity) const noexcept {
  const std::hash<std::string_view> hash;
  std::size_t h = identity.element ? 0x9E3779B97F4A7C15ull : 0;
  // The hash so far is mixed into each step, which makes the order of name and key parts count.
  h ^= hash(identity.name) + 0x9E3779B9 + (h << 6) + (h >> 2);
  if (identity.key) {
    h ^= hash(identity.key->first) + 0x9E3779B9 + (h << 6) + (h >> 2);
    h ^= hash(identity.key->second) + 0x9E3779B9 + (h << 6) + (h >> 2);
  }
  return h;
}

// Must cover nothing that the equality of identities ignores, or equal identities could get
// different hashes. Each result seeds the next step.
std::uint64_t intern_hash(const Identity& identity, std::uint64_t seed) noexcept {
  std::uint64_t h = sequence_diff::intern_hash(identity.name, seed + (identity.element ? 1 : 0));
  if (identity.key) {
    h = sequence_diff::intern_hash(identity.key->first, h);
    h = sequence_diff::intern_hash(identity.key->second, h);
  }
  return h;
}

Identity identity(const value::Node& item) {
  const auto* element = element_of(item);
  // All items that are not elements share this empty identity, so any two texts align with each
  // other.
  if (!element) return {};
  return Identity{true, name_of(*element), key_attribute(*element)};
}

// Has to agree with the overload for nodes, so that both ways of describing an item lead to the
// same pairs.
Identity identity(const ChildFacts& child) noexcept {
  if (!child.element) return {};
  return Identity{true, child.name, child.key()};
}

// Returns index pairs with equal numbers, ascending on both sides. Lists whose product exceeds the
// table limit go through a bounded diff, whose equal runs are unfolded into single pairs.
std::vector<IndexPair> aligned_pairs(std::span<const diff::Identity> left, std::span<const diff::Identity> right) {
  std::vector<IndexPair> pairs;
  const auto n = left.size();
  const auto m = right.size();
  if (n == 0 || m == 0) return pairs;
  pairs.reserve(std::min(n, m));
  if (!table_fits(n, m)) {
    for (const auto& op : diff::bounded_diff(left, right)) {
      if (op.kind != diff::EditKind::Equal) continue;
      for (std::size_t t = 0; t < op.left_length; ++t) pairs.emplace_back(op.left_start + t, op.right_start + t);
    }
    return pairs;
  }
  common_subsequence(
      n, m, [&](std::size_t i, std::size_t j) { return left[i] == right[j]; },
      [&](std::size_t i, std::size_t j) { pairs.emplace_back(i, j); });
  return pairs;
}

ChildPairs align_children(std::span<const value::Node> left, std::span<const value::Node> right) {
  const auto left_facts = child_facts(left);
  const auto right_facts = child_facts(right);
  return align_children(left, right, left_facts, right_facts);
}

// The facts must match the nodes in count and order, because one index is used for both.
ChildPairs align_children(std::span<const value::Node> left, std::span<const value::Node> right,
                          std::span<const ChildFacts> left_facts, std::span<const ChildFacts> right_facts) {
  ChildPairs result;
  result.left_matched.assign(left.size(), false);
  result.right_matched.assign(right.size(), false);
  diff::InternTable<ChildKey> number(left.size() + right.size());
  std::vector<diff::Identity> left_ids;
  std::vector<diff::Identity> right_ids;
  left_ids.reserve(left.size());
  right_ids.reserve(right.size());
  const auto hashes = child_hashes(number, left_facts, right_facts);
  for (std::size_t i = 0; i < left_facts.size(); ++i) {
    left_ids.push_back(number.id_with_hash(ChildKey{&left_facts[i]}, hashes[i]));
  }
  // The left side is numbered first, so its identities repeat exactly when it has fewer numbers than items.
  const bool left_repeats = number.size() < left.size();
  for (std::size_t j = 0; j < right_facts.size(); ++j) {
    right_ids.push_back(number.id_with_hash(ChildKey{&right_facts[j]}, hashes[left_facts.size() + j]));
  }

  result.pairs = aligned_pairs(left_ids, right_ids);
  if (worth_refining(left, right, left_repeats)) {
    auto combined = refined(left, right, left_ids, right_ids);
    // On equal cost the plain alignment by identity stays.
    if (pairing_cost(left, right, combined) < pairing_cost(left, right, result.pairs)) result.pairs = std::move(combined);
  }
  // The flags are set only now that the pairs are chosen, since the next two steps read them to
  // find what is left.
  for (const auto& [i, j] : result.pairs) {
    result.left_matched[i] = true;
    result.right_matched[j] = true;
  }
  if (std::find(result.right_matched.begin(), result.right_matched.end(), false) != result.right_matched.end()) {
    keyed_moves(left_facts, right_facts, result);
  }
  // Runs after the moves, so that moved elements also limit where a text may find its partner.
  pair_texts(left_facts, right_facts, result);
  // Moves and texts were appended at the end, so the order by left index has to be restored.
  std::sort(result.pairs.begin(), result.pairs.end());
  return result;
}

// For each left item, the right position just after the furthest partner of any earlier left item,
// or 0 without one. For the pairs (0, 1) and (2, 3) and 4 left items, the result is 0, 2, 2, 4.
std::vector<std::size_t> left_insertion_indexes(const ChildPairs& pairs, std::size_t left_count) {
  std::vector<std::size_t> index(left_count + 1, 0);
  for (const auto& [l, j] : pairs.pairs) index[l + 1] = std::max(index[l + 1], j + 1);
  for (std::size_t k = 1; k <= left_count; ++k) index[k] = std::max(index[k], index[k - 1]);
  // The extra slot let a pair of the last left item write to l + 1 without a check; it belongs to
  // no item.
  index.pop_back();
  return index;
}

// The same with sides swapped: the pairs (0, 1) and (2, 3) with 4 right items give 0, 0, 1, 1.
std::vector<std::size_t> right_insertion_indexes(const ChildPairs& pairs, std::size_t right_count) {
  std::vector<std::size_t> index(right_count + 1, 0);
  for (const auto& [l, j] : pairs.pairs) index[j + 1] = std::max(index[j + 1], l + 1);
  for (std::size_t k = 1; k <= right_count; ++k) index[k] = std::max(index[k], index[k - 1]);
  index.pop_back();
  return index;
}

}  // namespace quorvel::comparison::xml
