#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel::comparison::toml {

// A byte range [begin, end) of the text a document was read from. Texts read are under 4 GiB, so
// offsets take 32 bits: documents hold a span for every item and member.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  constexpr Span() noexcept = default;
  constexpr Span(std::size_t from, std::size_t to) noexcept
      : begin(static_cast<std::uint32_t>(from)), end(static_cast<std::uint32_t>(to)) {}
  friend bool operator==(const Span&, const Span&) = default;
};

// Whether a byte offset of a UTF-8 text starts a character (or is the end).
inline bool on_character_boundary(std::string_view text, std::size_t at) noexcept {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

enum class ItemKind : std::uint8_t { None, Value, Table, ArrayOfTables };
enum class ValueKind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, InlineTable };

// How a table came to be, which decides what may still define or extend it.
enum class Origin : std::uint8_t {
  Implicit,  // named only on the way to a header's table: a header may still define it
  Header,    // defined by a header (or an element of an array of tables)
  Dotted,    // made or claimed by dotted keys in the section being read
  Settled,   // made or claimed by dotted keys in an earlier section: closed to dotted keys
  Inline,    // inside an inline table: closed to everything outside it
};

// Items are addressed by their index in the document.
using ItemId = std::uint32_t;

// No member or element: the end of a chain.
inline constexpr std::uint32_t no_link = 0xFFFFFFFF;

// A stretch of decoded text: of the document's string pool, or of the text read where the
// decoded text is the written one. Both are under 4 GiB.
struct Piece {
  std::uint32_t at;
  std::uint32_t size;
};

// The first and last link of a chain of members or elements.
struct Links {
  std::uint32_t first = no_link;
  std::uint32_t last = no_link;
};

// A member of a table or inline table: where its key's last part is written, its item and the next
// member of its table (members are chained in document order). A quoted key's text is what
// stands between its quotes unless escapes made it differ: those few are kept by the document.
struct Member {
  Span key_span;
  ItemId item = 0;
  std::uint32_t next = no_link;
};

// An item of an array or a table of an array of tables, chained in document order.
struct Element {
  ItemId item = 0;
  std::uint32_t next = no_link;
};

// One item of a layout-keeping document. A value keeps the span of its own text; a table keeps
// the span of its header (empty for the root and for tables no header names); an array of
// tables keeps its first header. A string has its decoded text and a date-time its RFC 3339
// text, in the text read when `text_as_written` (nothing to decode or normalise) and in the
// string pool otherwise. Tables and inline tables chain members, arrays and arrays of tables
// chain elements, from `first` to `last`.
struct Item {
  ItemKind kind = ItemKind::None;
  ValueKind value_kind = ValueKind::String;
  bool text_as_written = false;
  // How the reader made the item, which decides what may still extend it: its own note, kept in
  // the byte the layout has spare rather than in a list of its own.
  std::uint8_t origin = 0;
  std::uint32_t count = 0;
  Span span;
  // Scalars have their value, strings and date-times a text, tables and arrays a chain.
  union {
    Links links{};
    std::int64_t integer;
    double floating;
    bool boolean;
    Piece text;
  };
};

static_assert(sizeof(Member) == 16 && sizeof(Item) == 24, "documents hold one for each member and item");

// The members or elements of one item, walked along their chain.
template <typename Link, typename Yield>
class Chain {
 public:
  class iterator {
   public:
    using value_type = Yield;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const std::vector<Link>* links, std::uint32_t at) : links_(links), at_(at) {}
    const Yield& operator*() const noexcept {
      if constexpr (std::is_same_v<Link, Yield>) return (*links_)[at_];
      else return (*links_)[at_].item;
    }
    const Yield* operator->() const noexcept { return &**this; }
    iterator& operator++() noexcept {
      at_ = (*links_)[at_].next;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    const std::vector<Link>* links_ = nullptr;
    std::uint32_t at_ = no_link;
  };

  Chain(const std::vector<Link>& links, std::uint32_t first, std::size_t count)
      : links_(&links), first_(first), count_(count) {}
  iterator begin() const noexcept { return iterator(links_, first_); }
  iterator end() const noexcept { return iterator(links_, no_link); }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

 private:
  const std::vector<Link>* links_;
  std::uint32_t first_;
  std::size_t count_;
};

// A TOML text read with its layout: every item, the root table first, and the text itself.
// Unedited, it writes back exactly the text it was read from.
class Document {
 public:
  Document() = default;
  explicit Document(std::string text)
      : owned_(std::make_unique<const std::string>(std::move(text))), text_(*owned_) {}
  // A document over a text its caller keeps alive and unchanged while the document lives.
  static Document borrowing(std::string_view text) {
    Document document;
    document.text_ = text;
    return document;
  }

  std::string_view text() const noexcept { return text_; }
  const Item& root() const noexcept { return items_.front(); }
  const Item& item(ItemId id) const noexcept { return items_[id]; }
  std::size_t item_count() const noexcept { return items_.size(); }
  // Elements of all arrays and arrays of tables together.
  std::size_t element_count() const noexcept { return elements_.size(); }

  // A table's members; the elements of an array or an array of tables.
  // Other items have neither.
  Chain<Member, Member> members(const Item& item) const noexcept {
    const bool table = item.kind == ItemKind::Table || (item.kind == ItemKind::Value && item.value_kind == ValueKind::InlineTable);
    return table ? Chain<Member, Member>(members_, item.links.first, item.count) : Chain<Member, Member>(members_, no_link, 0);
  }
  Chain<Element, ItemId> elements(const Item& item) const noexcept {
    const bool list = item.kind == ItemKind::ArrayOfTables || (item.kind == ItemKind::Value && item.value_kind == ValueKind::Array);
    return list ? Chain<Element, ItemId>(elements_, item.links.first, item.count) : Chain<Element, ItemId>(elements_, no_link, 0);
  }
  // A string's or date-time's text; a member's key.
  std::string_view text_of(const Item& item) const noexcept {
    const bool has_text = item.kind == ItemKind::Value && (item.value_kind == ValueKind::String || item.value_kind == ValueKind::DateTime);
    if (!has_text) return {};
    return item.text_as_written ? text_.substr(item.text.at, item.text.size) : piece(item.text);
  }
  // A member's key; the member is one of this document's.
  std::string_view key_of(const Member& member) const noexcept {
    const std::string_view written = text_.substr(member.key_span.begin, member.key_span.end - member.key_span.begin);
    if (!is_quoted(written)) return written;
    return quoted_key(member, written);
  }
  // Whether a key part's written text is quoted (bare keys start with neither quote).
  static bool is_quoted(std::string_view written) noexcept {
    return !written.empty() && (written.front() == '"' || written.front() == '\'');
  }

  // Puts new text in place of a value's text; the rest of the layout stays. Replacing the same
  // value again keeps the last text; a value inside a replaced array or inline table is not
  // replaced on its own.
  void replace_value(ItemId id, std::string text);

  // The document's text with its replacements.
  std::string write() const;

 private:
  friend class SpanReader;
  std::string_view piece(Piece p) const noexcept { return std::string_view(strings_).substr(p.at, p.size); }
  std::string_view quoted_key(const Member& member, std::string_view written) const noexcept;

  // The text, owned here (on the heap, so that moving the document keeps the view valid) or
  // borrowed.
  std::unique_ptr<const std::string> owned_;
  std::string_view text_;
  std::vector<Item> items_;
  std::vector<Member> members_;
  std::vector<Element> elements_;
  // Decoded texts that differ from their written form, one after another.
  std::string strings_;
  // Quoted keys whose text differs from what stands between their quotes: the member's index and
  // where its text stands in `strings_`, in the order of the members.
  struct DecodedKey {
    std::uint32_t member;
    Piece text;
  };
  std::vector<DecodedKey> decoded_keys_;
  std::vector<std::pair<ItemId, std::string>> replacements_;
};

}  // namespace quorvel::comparison::toml
