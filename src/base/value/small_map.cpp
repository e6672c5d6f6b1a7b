/*
 * Keeps named members in a vector and finds a name by scanning it or, once index_threshold members
 * are reached, through a hash index. The index holds positions, not names, so it needs the vector
 * to compare names or to grow. Whatever moves a member must therefore update the index too, while
 * the names it hashes are still in place. Removal puts the last member into the gap, so it changes
 * the order. A map that shrinks below the threshold keeps its index.
 */
#include "base/value/small_map.hpp"

#include <xxhash.h>

#include <atomic>
#include <limits>

#include "base/value/process_seed.hpp"
#include "base/value/value.hpp"

namespace quorvel::value {

namespace {

// A cheap per-index seed: the process's seed stepped by a splitmix sequence.
std::uint64_t draw_seed() noexcept {
  // Gives each new index its own seed. Relaxed order is enough, as the draws only have to differ.
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t z =
      value::process_seed() + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

// Open addressing with linear probing and backward-shift removal, so an empty slot always
// ends a probe sequence. A slot is 8 bytes, one position and the low 32 bits of its name's hash
// (which also give the home slot, as tables never reach 2^32 slots): large documents have
// hundreds of thousands of indexed objects. Positions fit 32 bits, since a map of 2^32 members
// would need hundreds of gigabytes.
class Index {
 public:
  explicit Index(std::size_t count) : seed_(draw_seed()) { allocate(count); }

  std::uint64_t hash(std::string_view name) const noexcept { return XXH3_64bits_withSeed(name.data(), name.size(), seed_); }

  std::optional<std::size_t> find(std::string_view name, const std::vector<Member>& members) const noexcept {
    const std::uint64_t h = hash(name);
    // Ends at an empty slot even for an unknown name, because at least a quarter of the slots stay
    // empty.
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot slot = slots_[i];
      if (slot.position == empty_slot) return std::nullopt;
      // The tag rules out most other names without touching the members; equal tags prove nothing,
      // so the name decides.
      if (slot.tag == static_cast<std::uint32_t>(h) && members[slot.position].first == name) return slot.position;
    }
  }

  // The name must not be filed yet, and its member need not be in `members`, as growing reads only
  // the positions already filed.
  void add(std::uint64_t position, std::string_view name, const std::vector<Member>& members) {
    // 16 slots hold 12 members; the 13th makes the table grow, since 13 * 4 > 16 * 3.
    if (full(count_ + 1, slots_.size())) grow(members);
    file(position, hash(name));
  }

  // Frees the slot holding `position` (the member is still at that position).
  void erase(std::uint64_t position, std::string_view name) noexcept {
    std::size_t i = slot_of(position, hash(name));
    slots_[i].position = empty_slot;
    --count_;
    // Pull later members of the cluster back so no probe sequence is broken.
    for (std::size_t j = (i + 1) & mask_; slots_[j].position != empty_slot; j = (j + 1) & mask_) {
      const std::size_t home = slots_[j].tag & mask_;
      // A member may fill the gap at i unless its home lies after i and up to j, since a search
      // from there would never reach i. With i = 3 and j = 5, homes 4 and 5 stay while home 2
      // moves. The second form is for a cluster that wraps past the last slot: with i = 14 and j =
      // 1, homes 15, 0 and 1 stay.
      const bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        slots_[i] = slots_[j];
        slots_[j].position = empty_slot;
        // The moved member leaves a new gap, which later members of the cluster may have to fill
        // in turn.
        i = j;
      }
    }
  }

  // The name and its hash are unchanged, so the slot stays and only its position is rewritten.
  void move(std::uint64_t from, std::uint64_t to, std::string_view name) noexcept {
    slots_[slot_of(from, hash(name))].position = static_cast<std::uint32_t>(to);
  }

 private:
  static constexpr std::uint32_t empty_slot = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t position;
    std::uint32_t tag;
  };

  // At most three quarters of the slots are used.
  static bool full(std::size_t count, std::size_t capacity) noexcept { return count * 4 > capacity * 3; }

  // The capacity stays a power of two, so that `& mask_` can replace a remainder. It leaves room
  // for one more member: 11 fit 16 slots, 12 get 32.
  void allocate(std::size_t count) {
    std::size_t capacity = 16;
    while (full(count + 1, capacity)) capacity *= 2;
    slots_.assign(capacity, Slot{empty_slot, 0});
    mask_ = capacity - 1;
    count_ = 0;
  }

  // Looks for neither duplicates nor free space: the caller must have made sure of both.
  void file(std::uint64_t position, std::uint64_t h) noexcept {
    std::size_t i = h & mask_;
    while (slots_[i].position != empty_slot) i = (i + 1) & mask_;
    slots_[i] = Slot{static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(h)};
    ++count_;
  }

  void grow(const std::vector<Member>& members) {
    std::vector<Slot> old = std::move(slots_);
    // Passing the old slot count as a member count doubles the table: 16 slots become 32. It also
    // resets the count, which file() then builds up again.
    allocate(old.size());
    for (const Slot& slot : old)
      if (slot.position != empty_slot) file(slot.position, hash(members[slot.position].first));
  }

  // The position must be filed, because this search does not stop at empty slots.
  std::size_t slot_of(std::uint64_t position, std::uint64_t h) const noexcept {
    std::size_t i = h & mask_;
    while (slots_[i].position != position) i = (i + 1) & mask_;
    return i;
  }

  std::uint64_t seed_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;

  friend class SmallMap;
};

SmallMap::SmallMap() noexcept = default;
SmallMap::SmallMap(std::size_t capacity) { members_.reserve(capacity); }
// The copied index keeps its seed, on which its slots depend, and its positions hold for the
// copied members too.
SmallMap::SmallMap(const SmallMap& other)
    : members_(other.members_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
SmallMap::SmallMap(SmallMap&& other) noexcept = default;
SmallMap& SmallMap::operator=(const SmallMap& other) {
  if (this != &other) {
    // Copies first and moves after, so a copy that throws leaves this map as it was.
    SmallMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}
SmallMap& SmallMap::operator=(SmallMap&& other) noexcept = default;
// Defined here, where Index is complete, since destroying the owned index needs the full type.
SmallMap::~SmallMap() = default;

// The caller vouches that the names are distinct; nothing here checks it.
SmallMap SmallMap::from_distinct(std::vector<Member> members) {
  SmallMap map;
  map.members_ = std::move(members);
  if (map.members_.size() >= index_threshold) map.build_index();
  return map;
}

// A repeated name keeps its first place and takes its last value: a=1, b=2, a=3 gives a=3, b=2.
SmallMap SmallMap::from_pairs(std::vector<Member> pairs) {
  SmallMap map(pairs.size());
  for (auto& [name, v] : pairs) map.insert(std::move(name), std::move(v));
  return map;
}

std::optional<std::size_t> SmallMap::position(std::string_view name) const noexcept {
  if (index_) return index_->find(name, members_);
  for (std::size_t i = 0; i < members_.size(); ++i)
    if (members_[i].first == name) return i;
  return std::nullopt;
}

// The pointer leads into the vector, so adding or removing members can leave it dangling.
const Value* SmallMap::get(std::string_view name) const noexcept {
  auto p = position(name);
  return p ? &members_[*p].second : nullptr;
}

Value* SmallMap::get(std::string_view name) noexcept {
  auto p = position(name);
  return p ? &members_[*p].second : nullptr;
}

std::optional<Value> SmallMap::insert(std::string name, Value v) {
  if (auto p = position(name)) {
    std::optional<Value> old(std::move(members_[*p].second));
    members_[*p].second = std::move(v);
    return old;
  }
  push(std::move(name), std::move(v));
  return std::nullopt;
}

// Does not look for the name: callers must know that it is new.
std::size_t SmallMap::push(std::string name, Value v) {
  const std::size_t position = members_.size();
  // Must come before the name is moved into the vector, as the index still has to hash it.
  if (index_) index_->add(position, name, members_);
  members_.emplace_back(std::move(name), std::move(v));
  // Reaching the threshold files all members at once, the new one included.
  if (!index_ && members_.size() >= index_threshold) build_index();
  return position;
}

void SmallMap::build_index() {
  index_ = std::make_unique<Index>(members_.size());
  for (std::size_t i = 0; i < members_.size(); ++i) index_->file(i, index_->hash(members_[i].first));
}

// The position must be that of a member, so the map cannot be empty. Removing position 1 from a,
// b, c, d leaves a, d, c.
Member SmallMap::swap_remove_at(std::size_t position) {
  const std::size_t last = members_.size() - 1;
  if (index_) {
    // Both index calls hash names that the moves below take away, so they come first.
    index_->erase(position, members_[position].first);
    if (position != last) index_->move(last, position, members_[last].first);
  }
  Member removed = std::move(members_[position]);
  // The check avoids moving the last member onto itself.
  if (position != last) members_[position] = std::move(members_[last]);
  members_.pop_back();
  return removed;
}

std::optional<Member> SmallMap::remove(std::string_view name) {
  if (auto p = position(name)) return swap_remove_at(*p);
  return std::nullopt;
}

Value& SmallMap::get_or_add_null(std::string_view name) {
  if (auto p = position(name)) return members_[*p].second;
  return members_[push(std::string(name), Value())].second;
}

// The order of members does not matter. With equal sizes and distinct names, finding each member
// of `a` in `b` is enough.
bool operator==(const SmallMap& a, const SmallMap& b) noexcept {
  if (a.size() != b.size()) return false;
  for (const auto& [name, v] : a.members_) {
    const Value* other = b.get(name);
    if (!other || !(*other == v)) return false;
  }
  return true;
}

}  // namespace quorvel::value
