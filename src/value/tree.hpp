#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value/arena.hpp"
#include "value/number.hpp"
#include "value/value.hpp"

namespace quorvel::value {

struct Field;
struct SpelledNumber;

// One value of an arena tree, 16 bytes. Nodes are made only by a TreeBuilder and live in its
// document's arena; a node is read through a reference and never outlives its document.
class Node {
 public:
  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Boolean; }
  bool is_number() const noexcept { return kind_ == Kind::Number; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Accessors of a known kind (the kind must match).
  bool as_bool() const noexcept { return boolean_; }
  Number as_number() const noexcept;
  // The exact written text of a number that its value cannot hold; empty for every other node.
  std::string_view spelling() const noexcept;
  std::string_view as_string() const noexcept;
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

 private:
  friend class TreeBuilder;

  union {
    std::uint64_t unsigned_ = 0;
    bool boolean_;
    std::int64_t signed_;
    double double_;
    const char* text_;
    const Node* items_;
    const Field* fields_;
    const SpelledNumber* spelled_number_;
  };
  std::uint32_t size_ = 0;
  Kind kind_ = Kind::Null;
  Number::Form form_ = Number::Form::Unsigned;
  bool indexed_ = false;
  bool spelled_ = false;  // a number kept with its spelling, out of line
};

static_assert(sizeof(Node) == 16, "a node is two words");

// A member of an object: its name and value, 32 bytes.
struct Field {
  std::string_view name;
  Node value;
};

// An arena tree and the memory that holds it; moving it moves no node, destroying it frees all.
class Document {
 public:
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Node& root() const noexcept { return *root_; }
  // Bytes the tree holds from the system.
  std::size_t reserved() const noexcept { return arena_.reserved(); }
  // Some number was kept with its spelling, so a walk for spellings can find one.
  bool has_spelled_numbers() const noexcept { return spelled_numbers_; }

 private:
  friend class TreeBuilder;
  Arena arena_;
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
  // Closes the innermost open container.
  TreeBuilder& end();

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

  // The document of the one value added at the top (null when none was); open containers are
  // closed first.
  Document finish();

 private:
  static constexpr std::size_t no_place = static_cast<std::size_t>(-1);
  struct Open {
    bool object;
    std::size_t base;
    std::string_view name;  // the container's own name in its parent object
    std::size_t replaces;   // or the member of its parent object it replaces
  };
  void add(const Node& node);
  const Node* make_array(std::size_t base);
  const Field* make_object(std::size_t base, bool& indexed);

  Document document_;
  Node top_;
  std::vector<Open> open_;
  std::vector<Node> items_;
  std::vector<Field> fields_;
  std::string_view pending_name_;
  std::size_t pending_replace_ = no_place;
  std::array<std::string_view, 64> recent_names_{};
};

// The compact JSON text of a node, as `to_compact_json` writes a value; a number kept with its
// spelling is written in that spelling.
std::string to_compact_json(const Node& node);
void append_compact_json(std::string& out, const Node& node);

}  // namespace quorvel::value
