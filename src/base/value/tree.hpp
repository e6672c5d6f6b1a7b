#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/value/arena.hpp"
#include "base/value/number.hpp"
#include "base/value/value.hpp"

namespace quorvel::value {

struct Field;
struct SpelledNumber;

// One value of an arena tree, 16 bytes. Nodes are made only by a TreeBuilder and live in its
// document's arena; a node is read through a reference and never outlives its document.
class Node {
 public:
  Kind kind() const noexcept { return static_cast<Kind>(meta_ >> 32 & 0xff); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Boolean; }
  bool is_number() const noexcept { return kind() == Kind::Number; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors of a known kind (the kind must match).
  bool as_bool() const noexcept { return unsigned_ != 0; }
  Number as_number() const noexcept;
  // The exact written text of a number that its value cannot hold; empty for every other node.
  std::string_view spelling() const noexcept;
  std::string_view as_string() const noexcept {
    if (count() != long_text_mark) [[likely]] return {text_, count()};
    return long_string();
  }
  std::span<const Node> items() const noexcept;
  std::span<const Field> fields() const noexcept;
  // Items of an array, members of an object, zero for the rest.
  std::size_t size() const noexcept;

  // The first member of that exact name; null when this is not an object or has no such member.
  const Node* get(std::string_view name) const noexcept;
  // Item by index; null when this is not an array or the index is out of range.
  const Node* at(std::size_t index) const noexcept;

  // Same data: objects compare as sets of members, numbers by form and value (spellings aside).
  friend bool operator==(const Node& a, const Node& b) noexcept;
  // The very same bits: the same scalar, or the same stored text, items or members, so equal by
  // any measure. Nodes of one value read apart may still differ in bits (0 and -0, a text).
  bool same_bits(const Node& other) const noexcept { return meta_ == other.meta_ && unsigned_ == other.unsigned_; }

 private:
  friend class TreeBuilder;

  static constexpr std::uint64_t indexed_bit = std::uint64_t{1} << 48;
  static constexpr std::uint64_t spelled_bit = std::uint64_t{1} << 56;  // a number kept with its spelling, out of line
  // The size of a text too long for the size field, which then stands with the bytes.
  static constexpr std::uint32_t long_text_mark = UINT32_MAX;
  static constexpr std::uint64_t meta(Kind kind, std::uint64_t count = 0, std::uint64_t flags = 0) noexcept {
    return count | std::uint64_t{static_cast<std::uint8_t>(kind)} << 32 | flags;
  }
  static constexpr std::uint64_t form_bits(Number::Form form) noexcept {
    return std::uint64_t{static_cast<std::uint8_t>(form)} << 40;
  }
  std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(meta_); }
  Number::Form form() const noexcept { return static_cast<Number::Form>(meta_ >> 40 & 0xff); }
  bool indexed() const noexcept { return (meta_ & indexed_bit) != 0; }
  bool spelled() const noexcept { return (meta_ & spelled_bit) != 0; }
  std::string_view long_string() const noexcept;

  union {
    std::uint64_t unsigned_ = 0;  // also a boolean's 0 or 1
    std::int64_t signed_;
    double double_;
    const char* text_;
    const Node* items_;
    const Field* fields_;
    const SpelledNumber* spelled_number_;
  };
  // The size (items, members or text bytes), kind, number form and flags in one word, so that a
  // node is always written in whole words: a copy of one written in parts waits for the parts.
  std::uint64_t meta_ = 0;
};

static_assert(sizeof(Node) == 16, "a node is two words");

// A member of an object: its name and value, 24 bytes. The name's length stands with its bytes,
// which objects of one document share, so that members take less room than a view would.
// `const auto& [name, value] = field` binds the two.
struct Field {
  std::string_view name() const noexcept { return name_at(name_); }
  Node value;

  template <std::size_t I>
  decltype(auto) get() const noexcept {
    if constexpr (I == 0) return name();
    else return (value);
  }

 private:
  friend class TreeBuilder;
  Field(const char* name, const Node& node) noexcept : value(node), name_(name) {}
  static std::string_view name_at(const char* record) noexcept {
    std::size_t size;
    std::memcpy(&size, record, sizeof size);
    return {record + sizeof size, size};
  }
  const char* name_;  // the name's length, then its bytes
};

static_assert(sizeof(Field) == 24, "a member is three words");

// An arena tree and the memory that holds it; moving it moves no node, destroying it frees all.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Node& root() const noexcept { return *root_; }
  // Bytes the tree holds from the system.
  std::size_t reserved() const noexcept;
  // Some number was kept with its spelling, so a walk for spellings can find one.
  bool has_spelled_numbers() const noexcept { return spelled_numbers_; }

  // A second document of the very same nodes, for two sides read from the same bytes: the two
  // hold the memory together, and it is freed with the last of them.
  Document share();

 private:
  friend class TreeBuilder;
  Arena arena_;
  // Memory held together with other documents' shares.
  std::vector<std::shared_ptr<const Arena>> shared_;
  const Node* root_;
  bool spelled_numbers_ = false;
};

// Builds a document in reading order: scalars are added where the builder stands, containers are
// opened and closed, an object's members are each a name followed by one value. Open containers
// gather on scratch stacks and take their exact room in the arena when they close.
class TreeBuilder {
 public:
  TreeBuilder();
  ~TreeBuilder();

  TreeBuilder& null();
  TreeBuilder& boolean(bool b);
  TreeBuilder& number(Number n);
  // A number with the exact text it was written in, when the number cannot hold all of it.
  TreeBuilder& number(Number n, std::string_view spelling);
  TreeBuilder& string(std::string_view text);
  TreeBuilder& begin_array();
  TreeBuilder& begin_object();
  // The name of the open object's next member.
  TreeBuilder& name(std::string_view text);
  // That name as stored, which lives as long as the document (empty when none is pending).
  std::string_view pending_name() const noexcept;
  // Closes the innermost open container.
  TreeBuilder& end();
  // Room for `count` array elements at once, for a caller that knows how many its document holds:
  // a long array then gathers them without moving them or faulting in small pages.
  void reserve_elements(std::size_t count);

  // The other document's memory becomes part of the one being built, so that its nodes can be
  // added with `node` without a copy.
  TreeBuilder& keep(Document other);
  // A node of a kept document (or of this one), with everything under it, as the next value.
  TreeBuilder& node(const Node& node);

  // Open containers at this moment.
  std::size_t depth() const noexcept { return open_.size(); }

  // The members given so far to the innermost open container when it is an object (a container
  // among them is complete); empty otherwise.
  std::span<const Field> open_members() const noexcept;
  // The next value takes the place of the open object's member at `index` (a position in
  // `open_members`), whose name stays: a repeated name whose later value wins at the earlier place.
  TreeBuilder& replace(std::size_t index);
  // The last `places.size()` values of the innermost open array move to these places of it
  // (ascending), the values before them keeping their order: items found to belong among earlier
  // ones only after those were added.
  TreeBuilder& place_last(std::span<const std::size_t> places);

  // The document of the one value added at the top (null when none was); open containers are
  // closed first.
  Document finish();

 private:
  static constexpr std::size_t no_place = static_cast<std::size_t>(-1);
  struct Open {
    bool object;
    std::size_t base;
    const char* name;       // the container's own name in its parent object
    std::size_t replaces;   // or the member of its parent object it replaces
  };
  static constexpr std::size_t recent_size = 64;
  // Texts up to this long are looked for among the recent ones before they are stored.
  static constexpr std::size_t short_text = 16;
  static std::size_t recent_slot(std::string_view text) noexcept;
  std::string_view stored_text(std::string_view text);
  // By value: a node made here stays in registers on its way to the scratch stacks.
  void add(Node node);
  // A node by its two words, kept apart out of line so that no copy of it rebuilds it in memory.
  [[gnu::noinline]] void add_words(std::uint64_t bits, std::uint64_t meta);
  const Node* make_array(std::size_t base);
  const Field* make_object(std::size_t base, bool& indexed);

  Document document_;
  Node top_;
  std::vector<Open> open_;
  std::vector<Node> items_;
  std::vector<Field> fields_;
  const char* pending_name_;
  std::size_t pending_replace_ = no_place;
  std::array<const char*, recent_size> recent_names_{};
  std::array<std::string_view, recent_size> recent_texts_{};
};

// The compact JSON text of a node, as `to_compact_json` writes a value; a number kept with its
// spelling is written in that spelling.
std::string to_compact_json(const Node& node);
void append_compact_json(std::string& out, const Node& node);

}  // namespace quorvel::value

template <>
struct std::tuple_size<quorvel::value::Field> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, quorvel::value::Field> {
  using type = std::string_view;
};
template <>
struct std::tuple_element<1, quorvel::value::Field> {
  using type = const quorvel::value::Node;
};
