/*
 * Stores value trees in arenas and builds them from the leaves up. The builder collects finished
 * nodes on two stacks, one for array elements and one for object members, and `open_` remembers
 * where each unfinished container begins on its stack. Ending a container copies its part of the
 * stack into the arena, cuts the stack back and adds the new node to the parent, so begins and
 * ends must nest. Nodes are two words that point into arena memory, so copying one is shallow and
 * the document must own the arenas behind it. Lookups, equality and JSON writing then read the
 * finished tree.
 */
#include "base/value/tree.hpp"

#include <xxhash.h>

#include <cstring>
#include <limits>
#include <utility>

#include "base/file_io/huge_pages.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/process_seed.hpp"
#include "base/value/same_text.hpp"

namespace quorvel::value {

namespace {

// Objects from this many members find names through a hash index; smaller ones by a scan.
constexpr std::size_t index_threshold = 24;
// A size that does not fit the node's 32 bits is kept beside the data instead.
constexpr std::uint32_t size_elsewhere = std::numeric_limits<std::uint32_t>::max();
// Marks a free slot and ends a probe, so it can never serve as a member's position.
constexpr std::uint32_t empty_slot = std::numeric_limits<std::uint32_t>::max();

// The index of a large object stands just before its members in the arena: open addressing with
// linear probing over at most three quarters full slots of (position, low hash bits).
struct Slot {
  std::uint32_t position;
  // Compared before the name, so that most probes of a wrong member end without reading its text.
  std::uint32_t tag;
};
struct IndexHeader {
  const Slot* slots;
  // Capacity minus one. Capacities are powers of two, so `& mask` wraps a slot number round the
  // table.
  std::uint64_t mask;
};

// A text longer than the node's size field: its length stands before its bytes.
struct LongText {
  std::size_t size;
  const char* bytes;
};

// Building an index and searching it both hash here; the seed must be the same at both times or
// present names would not be found.
std::uint64_t hash_of(std::string_view name) noexcept {
  return XXH3_64bits_withSeed(name.data(), name.size(), process_seed());
}

// Valid for indexed objects only: it steps back from the first member to the header that
// `make_object` put in the same allocation. Smaller objects have no header there.
const IndexHeader& header_of(const Field* fields) noexcept {
  return *reinterpret_cast<const IndexHeader*>(reinterpret_cast<const std::byte*>(fields) - sizeof(IndexHeader));
}

const Node null_node{};

// The stored form of the empty name: its length, zero.
constexpr std::size_t empty_name_record = 0;
// Stands in wherever a name pointer is needed but no name was given, so those pointers can be read
// without a null check.
const char* const empty_name = reinterpret_cast<const char*>(&empty_name_record);

}  // namespace

// A number kept with its spelling: rare, so it costs an indirection instead of a larger node.
struct SpelledNumber {
  Number number;
  std::string_view spelling;
};

// The form bits say which member of the payload is in use. The result of `from_f64` is taken
// unchecked because the builder stores doubles that come out of a Number.
Number Node::as_number() const noexcept {
  if (spelled()) return spelled_number_->number;
  switch (form()) {
    case Number::Form::Unsigned: return Number::from_u64(unsigned_);
    case Number::Form::Signed: return Number::from_i64(signed_);
    case Number::Form::Double: return *Number::from_f64(double_);
  }
  return {};
}

std::string_view Node::spelling() const noexcept { return spelled() ? spelled_number_->spelling : std::string_view(); }

// Here `text_` points to a LongText record instead of characters, which holds only when the size
// field carries the mark. The assertion ties the mark used by the node to the one `string` writes.
std::string_view Node::long_string() const noexcept {
  static_assert(long_text_mark == size_elsewhere);
  const auto* long_text = reinterpret_cast<const LongText*>(text_);
  return {long_text->bytes, long_text->size};
}

// Other kinds give an empty span, so a caller may loop over any node; `at` relies on this to
// return null for non-arrays.
std::span<const Node> Node::items() const noexcept { return is_array() ? std::span(items_, count()) : std::span<const Node>(); }

std::span<const Field> Node::fields() const noexcept {
  return is_object() ? std::span(fields_, count()) : std::span<const Field>();
}

std::size_t Node::size() const noexcept { return is_array() || is_object() ? count() : 0; }

// Returns null for a non-object as well as for an absent name. Should a name stand twice, both
// ways of searching find the earlier member: the scan meets it first, and the index filed it first
// on the same probe path.
const Node* Node::get(std::string_view name) const noexcept {
  if (!is_object()) return nullptr;
  if (!indexed()) {
    for (const Field& f : fields())
      if (f.name() == name) return &f.value;
    return nullptr;
  }
  const IndexHeader& index = header_of(fields_);
  const std::uint64_t h = hash_of(name);
  // The loop has no bound of its own; it ends because the table keeps at least a quarter of its
  // slots free.
  for (std::uint64_t i = h & index.mask;; i = (i + 1) & index.mask) {
    const Slot slot = index.slots[i];
    if (slot.position == empty_slot) return nullptr;
    if (slot.tag == static_cast<std::uint32_t>(h) && fields_[slot.position].name() == name)
      return &fields_[slot.position].value;
  }
}

const Node* Node::at(std::size_t index) const noexcept { return index < items().size() ? &items_[index] : nullptr; }

// Recurses once for each level of nesting. Member order does not matter: with equal counts and
// distinct names, finding each member of `a` in `b` is enough.
bool operator==(const Node& a, const Node& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return a.as_bool() == b.as_bool();
    // Compares the numbers and not their spellings, so a double kept with extra written digits
    // equals the same double without them.
    case Kind::Number: return a.as_number() == b.as_number();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      const auto x = a.items();
      const auto y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case Kind::Object: {
      if (a.size() != b.size()) return false;
      for (const Field& f : a.fields()) {
        const Node* other = b.get(f.name());
        if (!other || !(*other == f.value)) return false;
      }
      return true;
    }
  }
  return false;
}

Document::Document() : root_(&null_node) {}
// A document moved from holds null, never a root in the memory it gave away.
Document::Document(Document&& other) noexcept
    : arena_(std::move(other.arena_)),
      shared_(std::move(other.shared_)),
      root_(std::exchange(other.root_, &null_node)),
      spelled_numbers_(std::exchange(other.spelled_numbers_, false)) {}
// Assigning a document to itself must stop early, since clearing `other.shared_` would then
// release arenas that the root may point into.
Document& Document::operator=(Document&& other) noexcept {
  if (this == &other) return *this;
  arena_ = std::move(other.arena_);
  shared_ = std::move(other.shared_);
  other.shared_.clear();
  root_ = std::exchange(other.root_, &null_node);
  spelled_numbers_ = std::exchange(other.spelled_numbers_, false);
  return *this;
}
Document::~Document() = default;

// Shared arenas count in full for each document that holds them, so adding up the results of
// documents that share memory counts it more than once.
std::size_t Document::reserved() const noexcept {
  std::size_t bytes = arena_.reserved();
  for (const auto& arena : shared_) bytes += arena->reserved();
  return bytes;
}

// Puts the document's own arena under shared ownership and gives the new document the same root,
// without copying nodes. This needs arena blocks to stay at their addresses when the arena object
// moves. The memory lives until the last holder is gone.
Document Document::share() {
  if (arena_.reserved() > 0) shared_.push_back(std::make_shared<const Arena>(std::move(arena_)));
  Document other;
  other.shared_ = shared_;
  other.root_ = root_;
  other.spelled_numbers_ = spelled_numbers_;
  return other;
}

// The name cache starts with the empty name because `name` reads through an entry before it knows
// whether the entry was ever used.
TreeBuilder::TreeBuilder() : pending_name_(empty_name) { recent_names_.fill(empty_name); }
TreeBuilder::~TreeBuilder() = default;

void TreeBuilder::add(Node node) { add_words(node.unsigned_, node.meta_); }

// Sends a finished value to its place: the root when nothing is open, otherwise the innermost open
// container. In an object it either overwrites the member chosen by `replace`, whose name stays,
// or appends a member under the pending name.
void TreeBuilder::add_words(std::uint64_t bits, std::uint64_t meta) {
  // The node's two words are written where it goes one by one, never through a node in memory:
  // a node copied whole from one stored in parts (a spilled argument) waits for the parts.
  const auto put = [bits, meta](Node& to) {
    // The payload travels as raw bits, whichever of its members (pointer, integer or double) was
    // set.
    to.unsigned_ = bits;
    to.meta_ = meta;
  };
  if (open_.empty()) {
    put(top_);
  } else if (open_.back().object) {
    if (pending_replace_ != no_place) {
      put(fields_[open_.back().base + pending_replace_].value);
      pending_replace_ = no_place;
    } else {
      file_io::make_room_on_huge_pages(fields_);
      put(fields_.emplace_back(Field(pending_name_, Node{})).value);
    }
    // A value added without a fresh call to `name` thus gets the empty name and not that of the
    // member before it.
    pending_name_ = empty_name;
  } else {
    file_io::make_room_on_huge_pages(items_);
    put(items_.emplace_back());
  }
}

TreeBuilder& TreeBuilder::null() {
  add(Node{});
  return *this;
}

TreeBuilder& TreeBuilder::boolean(bool b) {
  Node n;
  n.meta_ = Node::meta(Kind::Boolean);
  n.unsigned_ = b ? 1 : 0;
  add(n);
  return *this;
}

TreeBuilder& TreeBuilder::number(Number number) {
  Node n;
  n.meta_ = Node::meta(Kind::Number) | Node::form_bits(number.form());
  switch (number.form()) {
    case Number::Form::Unsigned: n.unsigned_ = number.raw_u64(); break;
    case Number::Form::Signed: n.signed_ = number.raw_i64(); break;
    case Number::Form::Double: n.double_ = number.raw_f64(); break;
  }
  add(n);
  return *this;
}

TreeBuilder& TreeBuilder::number(Number number, std::string_view spelling) {
  // `spelling()` returns an empty text for a number without one, so an empty spelling is stored as
  // a plain number.
  if (spelling.empty()) return this->number(number);
  Node n;
  n.meta_ = Node::meta(Kind::Number) | Node::form_bits(number.form()) | Node::spelled_bit;
  auto* spelled = static_cast<SpelledNumber*>(document_.arena_.allocate(sizeof(SpelledNumber), alignof(SpelledNumber)));
  n.spelled_number_ = new (spelled) SpelledNumber{number, document_.arena_.store(spelling)};
  document_.spelled_numbers_ = true;
  add(n);
  return *this;
}

TreeBuilder& TreeBuilder::string(std::string_view text) {
  Node n;
  const std::string_view stored = stored_text(text);
  // Sizes up to 4294967294 fit the node. The next value is the mark itself, so a text of exactly
  // 4294967295 bytes already needs a LongText record.
  if (stored.size() < size_elsewhere) {
    n.text_ = stored.data();
    n.meta_ = Node::meta(Kind::String, stored.size());
  } else {
    auto* long_text = static_cast<LongText*>(document_.arena_.allocate(sizeof(LongText), alignof(LongText)));
    *long_text = {stored.size(), stored.data()};
    n.text_ = reinterpret_cast<const char*>(long_text);
    n.meta_ = Node::meta(Kind::String, size_elsewhere);
  }
  add(n);
  return *this;
}

// Reads the first, middle and last bytes, so the text must not be empty. For "kg" the sum is 2*131
// + 107*31 + 103 + 103*7 = 4403, taken modulo the cache size. Two texts sharing a slot cost a
// repeated copy, not a wrong result, as callers compare the whole text.
std::size_t TreeBuilder::recent_slot(std::string_view text) noexcept {
  return (text.size() * 131 + static_cast<unsigned char>(text.front()) * 31 + static_cast<unsigned char>(text.back()) +
          static_cast<unsigned char>(text[text.size() / 2]) * 7) %
         recent_size;
}

std::string_view TreeBuilder::stored_text(std::string_view text) {
  // Short texts repeat (kinds, states, units, tags): each is stored once while it stays in a
  // small cache of texts met lately.
  if (text.empty() || text.size() > short_text) return document_.arena_.store(text);
  std::string_view& recent = recent_texts_[recent_slot(text)];
  // An unused entry is an empty view and cannot match, as empty texts have already returned. A
  // text pushed out of the cache stays in the arena, where earlier nodes still point to it.
  if (!same_text(recent, text)) recent = document_.arena_.store(text);
  return recent;
}

TreeBuilder& TreeBuilder::name(std::string_view text) {
  // Documents repeat the same few names in every object: each is stored once while it stays in
  // a small cache of names met lately.
  if (text.empty()) {
    // Returns before `recent_slot`, which needs at least one byte.
    pending_name_ = empty_name;
    return *this;
  }
  const char*& recent = recent_names_[recent_slot(text)];
  if (!same_text(Field::name_at(recent), text)) {
    // The length first, then the bytes: a member holds only a pointer to both.
    const std::size_t size = text.size();
    // One allocation holds both parts, aligned for the length at its front; with an 8-byte length,
    // "kind" takes 12 bytes.
    auto* record = static_cast<char*>(document_.arena_.allocate(sizeof size + size, alignof(std::size_t)));
    std::memcpy(record, &size, sizeof size);
    std::memcpy(record + sizeof size, text.data(), size);
    recent = record;
  }
  pending_name_ = recent;
  return *this;
}

void TreeBuilder::reserve_elements(std::size_t count) { file_io::reserve_on_huge_pages(items_, count); }

std::string_view TreeBuilder::pending_name() const noexcept { return Field::name_at(pending_name_); }

// The name and replacement pending now belong to the array itself, so they are set aside for `end`
// to restore. They are cleared so that the first value inside does not take them.
TreeBuilder& TreeBuilder::begin_array() {
  open_.push_back({false, items_.size(), pending_name_, pending_replace_});
  pending_name_ = empty_name;
  pending_replace_ = no_place;
  return *this;
}

TreeBuilder& TreeBuilder::begin_object() {
  open_.push_back({true, fields_.size(), pending_name_, pending_replace_});
  pending_name_ = empty_name;
  pending_replace_ = no_place;
  return *this;
}

// The span looks into the builder's stack, so adding another member may leave it dangling.
std::span<const Field> TreeBuilder::open_members() const noexcept {
  if (open_.empty() || !open_.back().object) return {};
  return std::span(fields_).subspan(open_.back().base);
}

// Directs the next value added to the open object into an existing member. An index past the
// members is ignored, and that value is appended as usual. The value may be a container, since its
// begin call saves the choice.
TreeBuilder& TreeBuilder::replace(std::size_t index) {
  if (index < open_members().size()) pending_replace_ = index;
  return *this;
}

// Moves the last values of the open array to the given final places, which count from the array's
// start and must be strictly rising and below its size. With a, b, c, x, y and places 1 and 3, the
// result is a, x, b, y, c.
TreeBuilder& TreeBuilder::place_last(std::span<const std::size_t> places) {
  if (open_.empty() || open_.back().object) return *this;
  const std::size_t base = open_.back().base;
  const std::size_t size = items_.size() - base;
  if (places.empty() || places.size() > size) return *this;
  // The moved values are copied out first because kept values shift into the tail they occupied.
  const std::vector<Node> moved(items_.end() - static_cast<std::ptrdiff_t>(places.size()), items_.end());
  // Filled from the back, no value is overwritten before it is taken.
  std::size_t next_moved = moved.size();
  std::size_t next_kept = size - moved.size();
  for (std::size_t slot = size; slot-- > 0;) {
    if (next_moved > 0 && places[next_moved - 1] == slot) items_[base + slot] = moved[--next_moved];
    else if (next_kept > 0) items_[base + slot] = items_[base + --next_kept];
  }
  return *this;
}

// A flat copy is enough, since nested containers were ended earlier and already lie in the arena.
// Cutting the stack back to `base` leaves the elements of the enclosing arrays on top again.
const Node* TreeBuilder::make_array(std::size_t base) {
  const std::size_t count = items_.size() - base;
  auto* out = static_cast<Node*>(document_.arena_.allocate(count * sizeof(Node), alignof(Node)));
  if (count) std::memcpy(static_cast<void*>(out), items_.data() + base, count * sizeof(Node));
  items_.resize(base);
  return out;
}

const Field* TreeBuilder::make_object(std::size_t base, bool& indexed) {
  const std::size_t count = fields_.size() - base;
  indexed = count >= index_threshold;
  const std::size_t header = indexed ? sizeof(IndexHeader) : 0;
  // Header and members share one allocation so that the header can be found from the members
  // pointer alone.
  auto* room = static_cast<std::byte*>(document_.arena_.allocate(header + count * sizeof(Field), alignof(Field)));
  auto* out = reinterpret_cast<Field*>(room + header);
  for (std::size_t i = 0; i < count; ++i) new (out + i) Field(fields_[base + i]);
  fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(base), fields_.end());
  if (!indexed) return out;
  // Doubles until the members plus one fill at most three quarters: for 24 members, 25*4 = 100
  // exceeds 48 and 96 but not 192, so the capacity is 64.
  std::size_t capacity = 16;
  while ((count + 1) * 4 > capacity * 3) capacity *= 2;
  auto* slots = static_cast<Slot*>(document_.arena_.allocate(capacity * sizeof(Slot), alignof(Slot)));
  for (std::size_t i = 0; i < capacity; ++i) slots[i] = Slot{empty_slot, 0};
  const std::uint64_t mask = capacity - 1;
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint64_t h = hash_of(out[p].name());
    std::uint64_t i = h & mask;
    while (slots[i].position != empty_slot) i = (i + 1) & mask;
    slots[i] = Slot{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(h)};
  }
  new (room) IndexHeader{slots, mask};
  return out;
}

// Does nothing when no container is open.
TreeBuilder& TreeBuilder::end() {
  if (open_.empty()) return *this;
  const Open open = open_.back();
  open_.pop_back();
  Node n;
  if (open.object) {
    // Counted before `make_object`, which takes the members off the stack.
    const std::size_t count = fields_.size() - open.base;
    bool indexed = false;
    n.fields_ = make_object(open.base, indexed);
    n.meta_ = Node::meta(Kind::Object, static_cast<std::uint32_t>(count), indexed ? Node::indexed_bit : 0);
  } else {
    const std::size_t count = items_.size() - open.base;
    n.items_ = make_array(open.base);
    n.meta_ = Node::meta(Kind::Array, static_cast<std::uint32_t>(count));
  }
  // Brings back what the begin call set aside, so that `add` files the container under its own
  // name, or in the member it replaces.
  pending_name_ = open.name;
  pending_replace_ = open.replaces;
  add(n);
  return *this;
}

// Takes over the memory of another document but adds none of its values. Nodes from that document
// can then be passed to `node` and stay valid as long as the document being built.
TreeBuilder& TreeBuilder::keep(Document other) {
  document_.spelled_numbers_ = document_.spelled_numbers_ || other.spelled_numbers_;
  document_.arena_.adopt(std::move(other.arena_));
  for (auto& arena : other.shared_) document_.shared_.push_back(std::move(arena));
  return *this;
}

// Copies just the node's two words; anything it points to must be in memory this document owns,
// for instance through `keep`.
TreeBuilder& TreeBuilder::node(const Node& node) {
  add(node);
  return *this;
}

// Closes containers still open, and gives a null root if no value was added. The builder is left
// with an empty document and can be used again.
Document TreeBuilder::finish() {
  while (!open_.empty()) end();
  auto* root = static_cast<Node*>(document_.arena_.allocate(sizeof(Node), alignof(Node)));
  *root = top_;
  document_.root_ = root;
  top_ = Node{};
  // The caches point into the finished document, which a next one must not share.
  recent_names_.fill(empty_name);
  recent_texts_.fill({});
  return std::exchange(document_, Document());
}

void append_compact_json(std::string& out, const Node& node) {
  switch (node.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Boolean: out += node.as_bool() ? "true" : "false"; return;
    case Kind::Number:
      // A kept spelling is written as it stands, so digits that the double cannot hold survive.
      if (const std::string_view spelling = node.spelling(); !spelling.empty()) out += spelling;
      else append_json_number(out, node.as_number());
      return;
    case Kind::String: append_json_string(out, node.as_string()); return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Node& item : node.items()) {
        if (!first) out += ',';
        first = false;
        // Each level of nesting uses a further call, so stack use grows with the depth of the
        // tree.
        append_compact_json(out, item);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const Field& f : node.fields()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, f.name());
        out += ':';
        append_compact_json(out, f.value);
      }
      out += '}';
      return;
    }
  }
}

std::string to_compact_json(const Node& node) {
  std::string out;
  append_compact_json(out, node);
  return out;
}

}  // namespace quorvel::value
