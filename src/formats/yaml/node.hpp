#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value/arena.hpp"

namespace quorvel::comparison::yaml {

// Room for the items of nodes: from an arena while one reading lasts (freed with it), else from
// the heap. Moving a collection moves its room; a copy takes heap room, so it may outlive the arena.
template <typename T>
class ItemAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  ItemAllocator() noexcept = default;
  explicit ItemAllocator(value::Arena* arena) noexcept : arena_(arena) {}
  template <typename U>
  ItemAllocator(const ItemAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (!arena_) return std::allocator<T>{}.allocate(n);
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!arena_) std::allocator<T>{}.deallocate(p, n);
  }
  ItemAllocator select_on_container_copy_construction() const noexcept { return ItemAllocator(); }
  value::Arena* arena() const noexcept { return arena_; }
  friend bool operator==(const ItemAllocator& a, const ItemAllocator& b) noexcept { return a.arena_ == b.arena_; }

 private:
  value::Arena* arena_ = nullptr;
};

struct Node;
using Items = std::vector<Node, ItemAllocator<Node>>;

// One YAML node as the reader builds it, before it becomes a data tree. A mapping keeps node keys
// in insertion order: its `items` alternate key and value. A tagged node holds its tag in `text`
// and its one inner node in `items`.
struct Node {
  enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Double, String, Sequence, Mapping, Tagged };

  Kind kind = Kind::Null;
  bool boolean = false;
  union {
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value;
    double double_value;
  };
  // The text of a string, the tag of a tagged node, or the written text of a double that may say
  // more than the double holds (kept only for long spellings).
  std::string text;
  Items items;

  static Node null() { return Node{}; }
  static Node from_bool(bool b);
  static Node from_unsigned(std::uint64_t v);
  static Node from_signed(std::int64_t v);
  static Node from_double(double d, std::string spelling = {});
  static Node string(std::string text);
  static Node sequence(Items items = {});
  static Node mapping(Items items = {});
  static Node tagged(std::string tag, Node inner);

  bool is_string() const noexcept { return kind == Kind::String; }
  bool is_mapping() const noexcept { return kind == Kind::Mapping; }
  bool is_sequence() const noexcept { return kind == Kind::Sequence; }
  bool is_tagged() const noexcept { return kind == Kind::Tagged; }
  std::size_t entry_count() const noexcept { return items.size() / 2; }
  Node& key(std::size_t entry) noexcept { return items[2 * entry]; }
  Node& value(std::size_t entry) noexcept { return items[2 * entry + 1]; }
  const Node& key(std::size_t entry) const noexcept { return items[2 * entry]; }
  const Node& value(std::size_t entry) const noexcept { return items[2 * entry + 1]; }
  // The value under a string key, or null.
  const Node* find_string_key(std::string_view name) const noexcept;

  // The reader's node equality: same kind and value, tags and all items alike.
  friend bool operator==(const Node& a, const Node& b) noexcept;
};

// A hash that agrees with node equality.
std::size_t hash_of(const Node& node) noexcept;

// The 32 lowercase hex digits of a version 4 UUID drawn once per process; an error names why the
// system gave no random bytes.
std::expected<std::string_view, std::string> nonce();
// "quorvel-exact-number-{nonce}" and "quorvel-plain-{nonce}" (empty when no nonce can be made).
const std::string& exact_number_tag();
const std::string& plain_string_tag();

// A tagged node carrying the exact spelling of a number.
Node exact_number(std::string spelling);
// The spelling an exact-number node carries, the text of a plain-string node; none otherwise.
std::optional<std::string_view> exact_spelling(const Node& node);
std::optional<std::string_view> plain_string(const Node& node);
// The text of a mapping key: its exact spelling, its plain text, the string itself, or the key
// written as YAML text, trimmed.
std::string key_text(const Node& key);
// Whether a double stands anywhere in the node.
bool has_float(const Node& node) noexcept;

// The node written as YAML text (block form for collections).
std::string yaml_text(const Node& node);
// A double as YAML writes it: shortest form that reads back, ".inf", "-.inf", ".nan".
std::string render_double(double d);

}  // namespace quorvel::comparison::yaml
