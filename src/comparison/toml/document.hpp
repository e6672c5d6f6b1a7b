#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::comparison::toml {

// A byte range [begin, end) of the text a document was read from.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// Whether a byte offset of a UTF-8 text starts a character (or is the end).
inline bool on_character_boundary(std::string_view text, std::size_t at) noexcept {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

enum class ItemKind : std::uint8_t { None, Value, Table, ArrayOfTables };
enum class ValueKind : std::uint8_t { String, Integer, Float, Boolean, DateTime, Array, InlineTable };

// Items are addressed by their index in the document.
using ItemId = std::uint32_t;

// A member of a table or inline table: the key's text (escapes decoded), where its last part is
// written, and its item.
struct Member {
  std::string key;
  Span key_span;
  ItemId item = 0;
};

// One item of a layout-keeping document. A value keeps the span of its own text; a table keeps
// the span of its header (empty for the root and for tables no header names); an array of
// tables keeps its first header. `text` holds a string's decoded text, a date-time's RFC 3339
// text, and nothing for the other kinds.
struct Item {
  ItemKind kind = ItemKind::None;
  ValueKind value_kind = ValueKind::String;
  Span span;
  union {
    std::int64_t integer = 0;
    double floating;
    bool boolean;
  };
  std::string text;
  // Items of an array, tables of an array of tables.
  std::vector<ItemId> elements;
  // Members of a table or inline table, in document order.
  std::vector<Member> members;
};

// A TOML text read with its layout: every item, the root table first, and the text itself.
// Unedited, it writes back exactly the text it was read from.
class Document {
 public:
  Document() = default;
  explicit Document(std::string text) : text_(std::move(text)) {}

  std::string_view text() const noexcept { return text_; }
  const Item& root() const noexcept { return items_.front(); }
  const Item& item(ItemId id) const noexcept { return items_[id]; }
  std::size_t item_count() const noexcept { return items_.size(); }

  // Puts new text in place of a value's text; the rest of the layout stays. Replacing the same
  // value again keeps the last text; a value inside a replaced array or inline table is not
  // replaced on its own.
  void replace_value(ItemId id, std::string text);

  // The document's text with its replacements.
  std::string write() const;

 private:
  friend class SpanReader;
  std::string text_;
  std::vector<Item> items_;
  std::vector<std::pair<ItemId, std::string>> replacements_;
};

}  // namespace quorvel::comparison::toml
