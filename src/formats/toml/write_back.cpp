/*
 * Writes a new data value into an existing TOML text, changing what differs and leaving the rest
 * of the layout as it stands. write() parses the target, and the source if there is one, and hands
 * both to a writer that walks the parsed items and the new value side by side. The walk never
 * alters the text: it records edits against offsets of the parsed target, and these are applied
 * together once the walk has succeeded. Equal items produce no edit, values change in place, and
 * members without a place become key lines, inline members or new sections. Dates and non-finite
 * floats, held as text in the data, get their TOML form back from either document.
 */
#include "formats/toml/write_back.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/value/exact_number_marker.hpp"
#include "base/value/paths.hpp"
#include "formats/toml/read_spans.hpp"
#include "formats/toml/reader.hpp"

namespace quorvel::comparison::toml {

namespace {

constexpr std::string_view NOT_A_TABLE =
    "A TOML file is a table of keys, so the {} at $ cannot be written as one. Edit the file directly instead.";
constexpr std::string_view TOO_LARGE =
    "The number {} at {} is larger than a TOML file can hold. Edit the file directly instead.";
constexpr std::string_view NO_NULL =
    "TOML has no empty (null) value, so the null at {} cannot be written to a TOML file. Edit the file directly "
    "instead.";
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// The greatest signed 64-bit value, 2^63 - 1. It is cast to unsigned where it is compared, so that
// larger unsigned numbers are still seen as larger.
constexpr std::int64_t LARGEST_INTEGER = 9'223'372'036'854'775'807;

using tw_Done = std::expected<void, errors::AppError>;
template <typename T>
using tw_Or = std::expected<T, errors::AppError>;

std::string_view tw_without_mark(std::string_view text) {
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

// An empty key is not bare and has to be written as `""`.
bool tw_bare(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

void tw_append_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    // The unsigned form matters for the range test below: where char is signed, the bytes of a
    // UTF-8 sequence would be negative, count as below 0x20 and be escaped one by one. As it is,
    // they pass through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        else out += ch;
    }
  }
  out += '"';
}

std::string tw_key(std::string_view name) {
  if (tw_bare(name)) return std::string(name);
  std::string out;
  tw_append_string(out, name);
  return out;
}

// The shortest digits that read back as the same double are taken, so 0.1 stays `0.1`.
std::string tw_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", d);
  // A whole float prints without a point, and `1` would read back as an integer; it becomes `1.0`.
  // A text like `1e+30` is a float already.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A marker is an object in the tree that stands for a number with its exact spelling, so it must
// not be mistaken for a table.
bool tw_is_table_value(const value::Node& v) { return v.is_object() && !value::marker_spelling(v); }

bool tw_is_tables(const value::Node& v) {
  // An empty array cannot be told by any `[[header]]`, so it is written as the value `[]`. One
  // element that is not a table also makes the whole array a value.
  if (!v.is_array() || v.size() == 0) return false;
  for (const value::Node& item : v.items())
    if (!tw_is_table_value(item)) return false;
  return true;
}


// A spelling that is a signed 64-bit decimal integer, with an optional sign and leading zeros.
std::optional<std::int64_t> tw_decimal(std::string_view s) {
  // The sign is taken off first because from_chars on an unsigned number accepts neither sign.
  // `+007` gives 7, and twenty nines overflow the magnitude and give nothing.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!negative && magnitude > static_cast<std::uint64_t>(LARGEST_INTEGER)) return std::nullopt;
  if (negative && magnitude > static_cast<std::uint64_t>(LARGEST_INTEGER) + 1) return std::nullopt;
  // The lowest integer has a magnitude one above the greatest, so negating it as a signed number
  // would overflow; it is returned directly.
  if (negative) return magnitude == static_cast<std::uint64_t>(LARGEST_INTEGER) + 1
                           ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// Whether a spelling reads, on its own, as one finite TOML float.
bool tw_finite_float(std::string_view s) {
  // Without a point or an exponent the spelling is an integer, `inf` or `nan`, none of which
  // counts here, and the reader need not run.
  if (s.find_first_of(".eE") == std::string_view::npos) return false;
  std::string text = "v = ";
  text += s;
  auto read = read_document(text);
  // More than one member would mean that the spelling held a line break and went on to define
  // another key.
  if (!read || read->root().count != 1) return false;
  const Item& item = read->item(read->members(read->root()).begin()->item);
  return item.kind == ItemKind::Value && item.value_kind == ValueKind::Float && std::isfinite(item.floating);
}

// The nesting of objects and arrays in a value, a scalar being 0.
std::size_t tw_depth(const value::Node& v) {
  std::size_t deepest = 0;
  if (v.is_object())
    for (const auto& field : v.fields()) deepest = std::max(deepest, tw_depth(field.value));
  else if (v.is_array())
    for (const value::Node& item : v.items()) deepest = std::max(deepest, tw_depth(item));
  else
    return 0;
  return deepest + 1;
}

// The id is the distance from the root in the document's item storage, so the item must be a
// reference into that same document, not a copy.
ItemId tw_id(const Document& doc, const Item& item) { return static_cast<ItemId>(&item - &doc.root()); }

// Date-times and non-finite floats by the JSON Pointer of their place: what the data tree holds
// as text and a new value should take back in its own kind.
struct tw_Typed {
  // Both pointers reach into a parsed document, which has to outlive the table holding them.
  const Document* document;
  const Item* item;
};
using tw_TypedTable = std::unordered_map<std::string, tw_Typed>;

// Pointers are built with the same steps as in tw_Writer::value, which is what makes the later
// lookups meet. `a = [1979-05-27]` is stored under `/a/0`.
void tw_collect(const Document& doc, const Item& item, const std::string& pointer, tw_TypedTable& table) {
  switch (item.kind) {
    case ItemKind::None: return;
    case ItemKind::Table:
      for (const Member& m : doc.members(item))
        tw_collect(doc, doc.item(m.item), value::pointer_step(pointer, doc.key_of(m)), table);
      return;
    case ItemKind::ArrayOfTables: {
      std::size_t i = 0;
      for (const ItemId element : doc.elements(item))
        tw_collect(doc, doc.item(element), value::pointer_step(pointer, std::to_string(i++)), table);
      return;
    }
    case ItemKind::Value: break;
  }
  switch (item.value_kind) {
    case ValueKind::InlineTable:
      for (const Member& m : doc.members(item))
        tw_collect(doc, doc.item(m.item), value::pointer_step(pointer, doc.key_of(m)), table);
      return;
    case ValueKind::Array: {
      std::size_t i = 0;
      for (const ItemId element : doc.elements(item))
        tw_collect(doc, doc.item(element), value::pointer_step(pointer, std::to_string(i++)), table);
      return;
    }
    case ValueKind::DateTime: table.insert_or_assign(pointer, tw_Typed{&doc, &item}); return;
    case ValueKind::Float:
      if (!std::isfinite(item.floating)) table.insert_or_assign(pointer, tw_Typed{&doc, &item});
      return;
    default: return;
  }
}

// Text edits on the target: replacements, insertions (empty ranges) and deletions, applied in
// the order of their positions and, at one position, in the order they were made.
struct tw_Edit {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t sequence;
  std::string text;
};

class tw_Edits {
 public:
  explicit tw_Edits(std::string_view text) : text_(text) {}

  // Offsets refer to the text as parsed, whatever edits were made before, so callers never adjust
  // them. An empty text over a non-empty range is a deletion.
  void add(std::size_t begin, std::size_t end, std::string text) {
    edits_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), sequence_++, std::move(text)});
  }

  // Edits inside the range are dropped: a re-rendered container replaces them. Insertions at
  // its very ends belong to what stands around it.
  void drop_inside(Span span) {
    std::erase_if(edits_, [&](const tw_Edit& e) { return inside(e, span.begin, span.end); });
  }

  // The text of [begin, end) with the edits inside it.
  std::string render(std::size_t begin, std::size_t end) const {
    std::vector<const tw_Edit*> inside;
    // For the whole text, insertions at its first and last position count as well; inside() would
    // leave them out.
    const bool whole = begin == 0 && end == text_.size();
    for (const tw_Edit& e : edits_)
      if (whole || this->inside(e, begin, end)) inside.push_back(&e);
    // At one position insertions come first: what is put in before a deleted range stays.
    std::sort(inside.begin(), inside.end(), [](const tw_Edit* a, const tw_Edit* b) {
      if (a->begin != b->begin) return a->begin < b->begin;
      // Were a deletion from 5 to 8 applied before an insertion at 5, the position would already
      // stand at 8 and the insertion would be skipped below.
      const bool a_range = a->end > a->begin, b_range = b->end > b->begin;
      return a_range != b_range ? !a_range : a->sequence < b->sequence;
    });
    std::string out;
    std::size_t at = begin;
    for (const tw_Edit* e : inside) {
      // Deletions may overlap: after one of [10, 20), one of [15, 30) moves the position on to 30.
      // Other edits that start within the covered range vanish with it.
      if (e->begin < at) {
        // Inside a deleted or replaced range: a deletion that reaches further extends it.
        if (e->text.empty() && e->end > at) at = e->end;
        continue;
      }
      out.append(text_.substr(at, e->begin - at));
      out.append(e->text);
      at = e->end;
    }
    out.append(text_.substr(at, end - at));
    return out;
  }

 private:
  // A replacement of exactly this range is inside, so a member's new value is found when the
  // member is rendered by its own span.
  static bool inside(const tw_Edit& e, std::size_t begin, std::size_t end) {
    if (e.begin < begin || e.end > end) return false;
    return e.begin != e.end || (e.begin != begin && e.begin != end);
  }

  std::string_view text_;
  std::vector<tw_Edit> edits_;
  std::uint32_t sequence_ = 0;
};

// A table being written: its item, the dotted name headers give it and the end of the section
// that holds its own key lines.
struct tw_Table {
  // What an inline table never needs is left empty: its header and its section end go unused.
  const Item* item;
  std::string header;
  std::uint32_t section_end;
};

// What a new member becomes: a value for a key line, or sections of tables.
struct tw_New {
  // With sections the text is complete lines, headers included and ending in a line break;
  // otherwise it is what follows `key = `.
  bool sections = false;
  std::string text;
};

class tw_Writer {
 public:
  // The members are declared in the order document, text, edits, so the text is set before the
  // edits take it. Sorting the headers is required by the searches for section ends.
  tw_Writer(const Document& target, const Document* source) : doc_(target), text_(target.text()), edits_(text_) {
    tw_collect(doc_, doc_.root(), "", target_typed_);
    if (source) tw_collect(*source, source->root(), "", source_typed_);
    gather_headers(doc_.root());
    std::sort(headers_.begin(), headers_.end());
  }

  tw_Done root(const value::Node& v) {
    // The root's own keys stand before the first header, so its section ends at that header's
    // line, or at the end of a text without headers.
    const std::uint32_t end = headers_.empty() ? size() : line_start(headers_.front());
    return table({&doc_.root(), "", end}, v, "$", "", false);
  }

  std::string finish() const { return edits_.render(0, text_.size()); }

 private:
  std::uint32_t size() const { return static_cast<std::uint32_t>(text_.size()); }
  static bool has_header(const Item& item) {
    return item.kind == ItemKind::Table && static_cast<Origin>(item.origin) == Origin::Header && item.span.end > item.span.begin;
  }

  // Inline tables are values and are not entered. Tables without a header of their own still are,
  // since `[a.b]` alone makes an `a` that has none.
  void gather_headers(const Item& item) {
    if (has_header(item)) headers_.push_back(item.span.begin);
    if (item.kind == ItemKind::Table) {
      for (const Member& m : doc_.members(item)) gather_headers(doc_.item(m.item));
    } else if (item.kind == ItemKind::ArrayOfTables) {
      for (const ItemId element : doc_.elements(item)) gather_headers(doc_.item(element));
    }
  }

  std::uint32_t line_start(std::size_t at) const {
    // The search starts one before the position, so a line break at the position itself ends this
    // line rather than the previous one. Position 0 is handled apart because `at - 1` would wrap.
    const std::size_t feed = at == 0 ? std::string_view::npos : text_.rfind('\n', at - 1);
    return feed == std::string_view::npos ? 0 : static_cast<std::uint32_t>(feed + 1);
  }
  std::uint32_t line_end_after(std::size_t at) const {
    const std::size_t feed = text_.find('\n', at);
    return feed == std::string_view::npos ? size() : static_cast<std::uint32_t>(feed + 1);
  }
  // The end of the section a header starts: the start of the next header's line.
  std::uint32_t section_end(std::uint32_t header) const {
    // The next header is the first that starts strictly later. Everything up to its line belongs
    // to this section, blank lines and comments included.
    const auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
    return next == headers_.end() ? size() : line_start(*next);
  }
  // The end of the last section of a table's subtree, or `fallback` when it has no section.
  std::uint32_t subtree_end(const Item& table, std::uint32_t fallback) const {
    // All sections of the text lie below the root, so its subtree reaches to the end.
    if (&table == &doc_.root()) return size();
    std::uint32_t end = 0;
    bool any = false;
    walk_sections(table, end, any);
    return any ? end : fallback;
  }
  void walk_sections(const Item& item, std::uint32_t& end, bool& any) const {
    if (has_header(item)) {
      end = std::max(end, section_end(item.span.begin));
      any = true;
    }
    if (item.kind == ItemKind::Table) {
      for (const Member& m : doc_.members(item)) walk_sections(doc_.item(m.item), end, any);
    } else if (item.kind == ItemKind::ArrayOfTables) {
      for (const ItemId element : doc_.elements(item)) walk_sections(doc_.item(element), end, any);
    }
  }
  // The end of the last value written in the table's own section (dotted tables included), and
  // where its key starts.
  void last_value_end(const Item& table, std::uint32_t& end, std::uint32_t& key, bool& any) const {
    // Tables with headers are passed over, as their keys stand in other sections. Dotted ones are
    // entered because `a.b = 1` is a line of this section.
    for (const Member& m : doc_.members(table)) {
      const Item& item = doc_.item(m.item);
      if (item.kind == ItemKind::Value) {
        // The key is chosen before the end moves on, since the test compares with the previous
        // end.
        if (!any || item.span.end > end) key = m.key_span.begin;
        end = std::max(end, item.span.end);
        any = true;
      } else if (item.kind == ItemKind::Table) {
        const auto origin = static_cast<Origin>(item.origin);
        if (origin == Origin::Dotted || origin == Origin::Settled) last_value_end(item, end, key, any);
      }
    }
  }

  // The spaces and tabs that open the line holding a position.
  std::string indentation_at(std::uint32_t at) const {
    const std::uint32_t start = line_start(at);
    std::uint32_t end = start;
    while (end < at && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return std::string(text_.substr(start, end - start));
  }

  bool after_blank_line(std::uint32_t at) const {
    const std::string_view before = text_.substr(0, at);
    return before.ends_with("\n\n") || before.ends_with("\n\r\n");
  }

  // Lines put in at a position, after a line break when the text before has none there. Sections
  // stand apart by a blank line: before them, or after them when one is already there.
  void insert_lines(std::uint32_t at, std::string text, bool blank_first) {
    std::string lead;
    // Texts put in here end in a line break, so only the first one at a position may have to
    // supply the break missing after the old text. With `a = 1` and no final line break, a new key
    // at 5 becomes `\nb = 2\n`.
    const bool first_at = inserted_at_.insert(at).second;
    if (at > 0 && text_[at - 1] != '\n' && first_at) lead = "\n";
    // A blank line already before the position serves the new section, and the one added goes
    // after it to part it from what follows. Otherwise it goes in front, except for the first text
    // at the very start of the file.
    if (blank_first && first_at && after_blank_line(at)) text += "\n";
    else if (blank_first && (at > 0 || !first_at)) lead += "\n";
    edits_.add(at, at, lead + text);
  }

  void delete_range(std::uint32_t begin, std::uint32_t end) {
    if (end > begin) edits_.add(begin, end, {});
  }

  // Whole lines go, from the one holding the key to the one where the value ends. This takes a
  // dotted prefix, a comment after the value and all lines of a multi-line array.
  void delete_value_line(const Member& m) {
    const Item& item = doc_.item(m.item);
    delete_range(line_start(m.key_span.begin), line_end_after(item.span.end));
  }

  void delete_tree(const Item& item) {
    // The section's range already covers the key lines deleted again below; rendering merges the
    // overlap. The walk is still needed for tables without a header and for subtables whose
    // sections stand elsewhere.
    if (has_header(item)) delete_range(line_start(item.span.begin), section_end(item.span.begin));
    if (item.kind == ItemKind::Table) {
      for (const Member& m : doc_.members(item)) {
        const Item& child = doc_.item(m.item);
        if (child.kind == ItemKind::Value) delete_value_line(m);
        else delete_tree(child);
      }
    } else if (item.kind == ItemKind::ArrayOfTables) {
      for (const ItemId element : doc_.elements(item)) delete_tree(doc_.item(element));
    }
  }

  // Fast answers for plain scalars; the reader for the rest.
  bool unchanged(const Item& item, const value::Node& v) const {
    // Markers skip the quick comparisons, which look at plain scalars. What they do not settle is
    // read into a tree, where a date is text, so `1979-05-27` equals the string with those
    // characters and stays unquoted.
    if (item.kind == ItemKind::Value && !value::marker_spelling(v)) {
      if (item.value_kind == ValueKind::String) return v.is_string() && v.as_string() == doc_.text_of(item);
      if (item.value_kind == ValueKind::Boolean) return v.is_bool() && v.as_bool() == item.boolean;
      if (item.value_kind == ValueKind::Integer && v.is_number() && v.spelling().empty()) {
        const value::Number n = v.as_number();
        if (n.is_i64()) return n.raw_i64() == item.integer;
        // The sign is tested before the cast: -1 cast to unsigned would equal the largest unsigned
        // number.
        if (n.is_u64()) return item.integer >= 0 && n.raw_u64() == static_cast<std::uint64_t>(item.integer);
      }
    }
    const auto read = compared(doc_, item);
    return read && value::values_equal(read->root(), v, true);
  }

  std::optional<std::string> typed_text(const tw_TypedTable& table, const std::string& pointer,
                                        std::string_view wanted) const {
    const auto found = table.find(pointer);
    if (found == table.end()) return std::nullopt;
    // The kind is taken back only if the text is still the same. With `d = 1979-05-27` in the
    // document, the string "1979-05-27" at `/d` is written without quotes, while another date
    // there becomes a quoted string.
    const auto read = compared(*found->second.document, *found->second.item);
    if (!read || !read->root().is_string() || read->root().as_string() != wanted) return std::nullopt;
    const Span span = found->second.item->span;
    return std::string(found->second.document->text().substr(span.begin, span.end - span.begin));
  }

  tw_Or<std::string> value(const value::Node& v, const std::string& path, const std::string& pointer) const {
    // Markers come before the switch by kind, which would otherwise write them as tables. Integers
    // are printed afresh, as TOML allows neither leading zeros nor a spelling such as `+007`;
    // floats keep their digits.
    if (const auto spelling = value::marker_spelling(v)) {
      if (const auto integer = tw_decimal(*spelling)) return fmt::format("{}", *integer);
      if (tw_finite_float(*spelling)) return std::string(*spelling);
      return std::unexpected(too_large(*spelling, path));
    }
    switch (v.kind()) {
      case value::Kind::Null: return std::unexpected(errors::AppError::native(fmt::format(NO_NULL, path)));
      case value::Kind::Boolean: return std::string(v.as_bool() ? "true" : "false");
      case value::Kind::Number: {
        const value::Number n = v.as_number();
        if (n.is_u64()) {
          if (n.raw_u64() > static_cast<std::uint64_t>(LARGEST_INTEGER))
            return std::unexpected(too_large(fmt::format("{}", n.raw_u64()), path));
          return fmt::format("{}", n.raw_u64());
        }
        if (n.is_i64()) return fmt::format("{}", n.raw_i64());
        return tw_float(n.raw_f64());
      }
      case value::Kind::String: {
        // The target's own spelling is preferred to the source's when both have the same text at
        // this place.
        if (auto typed = typed_text(target_typed_, pointer, v.as_string())) return std::move(*typed);
        if (auto typed = typed_text(source_typed_, pointer, v.as_string())) return std::move(*typed);
        std::string out;
        tw_append_string(out, v.as_string());
        return out;
      }
      case value::Kind::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) {
          auto item = value(v.items()[i], value::item_path(path, i), value::pointer_step(pointer, std::to_string(i)));
          if (!item) return item;
          if (i > 0) out += ", ";
          out += *item;
        }
        return out + "]";
      }
      // Objects are written after the switch, as an inline table on one line.
      case value::Kind::Object: break;
    }
    if (v.size() == 0) return std::string("{}");
    std::string out = "{ ";
    bool first = true;
    for (const auto& [name, member] : v.fields()) {
      auto item = value(member, value::object_path(path, name), value::pointer_step(pointer, name));
      if (!item) return item;
      if (!first) out += ", ";
      first = false;
      out += tw_key(name);
      out += " = ";
      out += *item;
    }
    return out + " }";
  }

  // Plain keys go directly under the header and subtables after them, because a key line after a
  // subheader would belong to the subtable. For `a` holding `b = {c = 1}` and `d = 2` this gives
  // `[a]`, `d = 2`, a blank line, `[a.b]` and `c = 1`.
  tw_Or<std::string> new_table(const value::Node& object, const std::string& path, const std::string& pointer,
                               const std::string& header, bool element) const {
    std::string text = element ? "[[" + header + "]]\n" : "[" + header + "]\n";
    std::string below;
    for (const auto& [name, member] : object.fields()) {
      auto made = new_item(member, value::object_path(path, name), value::pointer_step(pointer, name), false,
                           header + "." + tw_key(name));
      if (!made) return std::unexpected(std::move(made.error()));
      if (made->sections) {
        below += "\n";
        below += made->text;
      } else {
        text += tw_key(name) + " = " + made->text + "\n";
      }
    }
    return text + below;
  }

  // Inside an inline table or array no header can stand, so with `in_line` even an object or a
  // list of objects is written as a value.
  tw_Or<tw_New> new_item(const value::Node& v, const std::string& path, const std::string& pointer, bool in_line,
                         const std::string& header) const {
    if (!in_line && tw_is_table_value(v)) {
      auto made = new_table(v, path, pointer, header, false);
      if (!made) return std::unexpected(std::move(made.error()));
      return tw_New{true, std::move(*made)};
    }
    if (!in_line && tw_is_tables(v)) {
      std::string text;
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto made = new_table(v.items()[i], value::item_path(path, i), value::pointer_step(pointer, std::to_string(i)),
                              header, true);
        if (!made) return std::unexpected(std::move(made.error()));
        if (i > 0) text += "\n";
        text += *made;
      }
      return tw_New{true, std::move(text)};
    }
    auto made = value(v, path, pointer);
    if (!made) return std::unexpected(std::move(made.error()));
    return tw_New{false, std::move(*made)};
  }

  // Members by name; large tables through an index made once.
  class tw_Lookup {
   public:
    // The index views the key text and the members of the document and is not copied from them. It
    // and the plain scan both skip empty items and take the first match.
    tw_Lookup(const Document& doc, const Item& table) : doc_(doc), table_(table) {
      if (table.count < indexed_from) return;
      for (const Member& m : doc.members(table))
        if (doc.item(m.item).kind != ItemKind::None) index_.emplace(doc.key_of(m), &m);
    }
    const Member* find(std::string_view name) const {
      if (table_.count >= indexed_from) {
        const auto found = index_.find(name);
        return found == index_.end() ? nullptr : found->second;
      }
      for (const Member& m : doc_.members(table_))
        if (doc_.item(m.item).kind != ItemKind::None && doc_.key_of(m) == name) return &m;
      return nullptr;
    }

   private:
    static constexpr std::uint32_t indexed_from = 16;
    const Document& doc_;
    const Item& table_;
    std::unordered_map<std::string_view, const Member*> index_;
  };

  // The members are written out anew, so the spacing between them is not kept, but each value
  // comes with the edits made inside it. A dotted member changes its form: `{ a.b = 1 }` is
  // rendered as `{ a = { b = 1 } }`.
  std::string render_inline(const Item& table) const {
    std::vector<std::string> parts;
    for (const Member& m : doc_.members(table)) {
      const Item& item = doc_.item(m.item);
      if (item.kind == ItemKind::None || removed_.contains(m.item)) continue;
      std::string part(text_.substr(m.key_span.begin, m.key_span.end - m.key_span.begin));
      part += " = ";
      part += item.kind == ItemKind::Table ? render_inline(item) : edits_.render(item.span.begin, item.span.end);
      parts.push_back(std::move(part));
    }
    // New members come last, in the order in which the value lists them.
    if (const auto pending = pending_inline_.find(tw_id(doc_, table)); pending != pending_inline_.end())
      for (const auto& [key, text] : pending->second) parts.push_back(key + " = " + text);
    if (parts.empty()) return "{}";
    std::string out = "{ ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += ", ";
      out += parts[i];
    }
    return out + " }";
  }

  // Members of an inline table that leave, each with its comma, the rest untouched.
  void delete_inline_members(const Item& table) {
    std::vector<const Member*> members;
    for (const Member& m : doc_.members(table)) members.push_back(&m);
    // The leaving members at the end are handled as one run, since no kept key follows them. From
    // `{ a = 1, b = 2, c = 3 }`, dropping `c` deletes from the end of `1, b = 2` to the end of
    // `3`, comma included.
    std::size_t kept_end = members.size();
    while (kept_end > 0 && removed_.contains(members[kept_end - 1]->item)) --kept_end;
    // Here the next member always exists, as the one before kept_end stays. Dropping `a` deletes
    // up to the key `b`, which takes the comma after it.
    for (std::size_t i = 0; i < kept_end; ++i)
      if (removed_.contains(members[i]->item)) delete_range(members[i]->key_span.begin, members[i + 1]->key_span.begin);
    if (kept_end == members.size()) return;
    const std::uint32_t from = kept_end == 0 ? members.front()->key_span.begin : doc_.item(members[kept_end - 1]->item).span.end;
    delete_range(from, doc_.item(members.back()->item).span.end);
  }

  // Brings one table to the wanted members: those that leave are deleted, the shared ones
  // reconciled, and the others written as new. What was gathered is then placed, either inside
  // braces or as lines and sections.
  tw_Done table(const tw_Table& t, const value::Node& object, const std::string& path, const std::string& pointer,
                bool in_line) {
    const Item& item = *t.item;
    const bool inline_value = item.kind == ItemKind::Value;
    // Each inline table starts with a clear flag and restores the outer one at its end. An inner
    // table that is rendered again is thus a plain edit for the outer, which need not be rendered
    // for it.
    const bool saved_dirty = inline_dirty_;
    if (inline_value) inline_dirty_ = false;
    // Marks where the deferred sections of this table's dotted subtables begin; earlier entries
    // belong to tables further out.
    const std::size_t deferred_mark = deferred_sections_.size();
    bool removed_any = false;
    bool only_values = true;
    std::unordered_map<std::string_view, const value::Node*> wanted_members;
    for (const auto& field : object.fields()) wanted_members.emplace(field.name(), &field.value);
    for (const Member& m : doc_.members(item)) {
      const Item& child = doc_.item(m.item);
      if (child.kind == ItemKind::None) continue;
      if (child.kind != ItemKind::Value) only_values = false;
      if (wanted_members.contains(doc_.key_of(m))) continue;
      removed_any = true;
      if (in_line) removed_.insert(m.item);
      else if (child.kind == ItemKind::Value) delete_value_line(m);
      else delete_tree(child);
    }
    std::string lines;
    std::string sections;
    std::vector<std::pair<std::string, std::string>> added;
    const auto origin = static_cast<Origin>(item.origin);
    const bool dotted = !in_line && (origin == Origin::Dotted || origin == Origin::Settled);
    std::string prefix;
    if (dotted && item.links.first != no_link) {
      // A new key in a dotted table repeats what stands before the first member's key on its line.
      // For `a.b = 1` the prefix is `a.`, and a new `c` is written as `a.c`.
      const Member& first = *doc_.members(item).begin();
      std::uint32_t start = line_start(first.key_span.begin);
      while (start < first.key_span.begin && (text_[start] == ' ' || text_[start] == '\t')) ++start;
      prefix = std::string(text_.substr(start, first.key_span.begin - start));
    }
    const tw_Lookup lookup(doc_, item);
    std::size_t kept = 0;
    for (const auto& [name, v] : object.fields()) {
      const std::string child_path = value::object_path(path, name);
      const std::string child_pointer = value::pointer_step(pointer, name);
      const std::string child_header = t.header.empty() ? tw_key(name) : t.header + "." + tw_key(name);
      const Member* m = lookup.find(name);
      if (m) {
        auto done = reconcile(*m, v, child_path, child_pointer, in_line, child_header, t.section_end);
        if (!done) return std::unexpected(std::move(done.error()));
        if (*done) {
          ++kept;
          continue;
        }
        // The item cannot become the value in place: it leaves and the value comes as new.
        removed_any = true;
        // Forces an inline table to be rendered whole, as the new value has no place in the old
        // text.
        only_values = false;
        const Item& child = doc_.item(m->item);
        if (in_line) removed_.insert(m->item);
        else if (child.kind == ItemKind::Value) delete_value_line(*m);
        else delete_tree(child);
      }
      auto made = new_item(v, child_path, child_pointer, in_line, child_header);
      if (!made) return std::unexpected(std::move(made.error()));
      if (in_line) {
        added.emplace_back(tw_key(name), std::move(made->text));
      } else if (made->sections) {
        sections += "\n";
        sections += made->text;
      } else {
        lines += prefix + tw_key(name) + " = " + made->text + "\n";
      }
    }
    if (in_line) {
      // Kept until the enclosing inline value is rendered, which may be several dotted levels
      // further out.
      if (!added.empty()) pending_inline_[tw_id(doc_, item)] = std::move(added);
      const bool changed = removed_any || pending_inline_.contains(tw_id(doc_, item));
      if (!inline_value) {
        // A dotted table inside braces has no braces of its own to replace, so it reports the
        // change to the inline value around it.
        inline_dirty_ = inline_dirty_ || changed;
      } else {
        // Additions, changed dotted parts and replaced members need a full rendering. If plain
        // members merely leave, cutting them out keeps the spacing and spelling of the others.
        if (pending_inline_.contains(tw_id(doc_, item)) || inline_dirty_ || (removed_any && !only_values)) {
          // Rendered before the edits inside are dropped: the members' new values are among them.
          std::string rendered = render_inline(item);
          edits_.drop_inside(item.span);
          edits_.add(item.span.begin, item.span.end, std::move(rendered));
        } else if (removed_any) {
          delete_inline_members(item);
        }
        inline_dirty_ = saved_dirty;
      }
      return {};
    }
    // A table that only keys or headers below it made would vanish with them: it gets a header.
    const bool unnamed = origin == Origin::Implicit || dotted;
    // With `a.b = 1` and a new `a` that is empty, the line goes and `[a]` takes its place. The
    // root needs no header to exist.
    if (unnamed && kept == 0 && lines.empty() && sections.empty() && &item != &doc_.root())
      sections = "\n[" + t.header + "]\n";
    if (!lines.empty()) {
      if (origin == Origin::Implicit) {
        // The new lines go first, directly under the header. After the sections they would belong
        // to the last of those.
        sections.insert(0, "\n[" + t.header + "]\n" + lines);
      } else {
        std::uint32_t end = 0;
        std::uint32_t key = 0;
        bool any = false;
        last_value_end(item, end, key, any);
        // New lines follow the last value of the section. Without any they go right after the
        // header line, at the end of the enclosing section for a dotted table, or at the top of
        // the file for the root.
        std::uint32_t at = any ? line_end_after(end) : 0;
        if (!any && has_header(item)) at = line_end_after(item.span.end);
        if (!any && dotted) at = t.section_end;
        if (any) {
          const std::string indent = indentation_at(key);
          if (!indent.empty()) {
            std::string indented;
            // Each line gets the indentation of the last value's key. The search always finds a
            // line break, as every new line was written with one.
            for (std::size_t from = 0; from < lines.size();) {
              const std::size_t feed = lines.find('\n', from);
              indented += indent;
              indented += lines.substr(from, feed + 1 - from);
              from = feed + 1;
            }
            lines = std::move(indented);
          }
        }
        // Key lines are recorded before the sections below. At the end of the file both may share
        // one position, where the earlier insertion comes first and the keys stay above the new
        // header.
        insert_lines(at, std::move(lines), false);
      }
    }
    // A dotted table's new sections wait for the table whose section holds it: at one position,
    // that table's new key lines must come first, or they would land in the new sections.
    if (dotted) {
      // The text starts with the line break that parts sections from each other; it is cut off
      // because insert_lines decides about blank lines itself.
      if (!sections.empty()) deferred_sections_.emplace_back(t.section_end, sections.substr(1));
      return {};
    }
    for (std::size_t i = deferred_mark; i < deferred_sections_.size(); ++i)
      insert_lines(deferred_sections_[i].first, std::move(deferred_sections_[i].second), true);
    deferred_sections_.resize(deferred_mark);
    // New sections go after the last section of the subtree, so that they do not come between this
    // table and its existing subtables.
    if (!sections.empty()) insert_lines(subtree_end(item, t.section_end), sections.substr(1), true);
    return {};
  }

  // Elements are matched by index: the first objects are written into the existing tables, surplus
  // tables are deleted from the end, and further objects become new `[[header]]` sections.
  tw_Done tables(const Item& list, const value::Node& objects, const std::string& path, const std::string& pointer,
                 const std::string& header, std::uint32_t section_end) {
    std::vector<const Item*> elements;
    for (const ItemId element : doc_.elements(list)) elements.push_back(&doc_.item(element));
    // Taken from the parsed items, so the deletions that follow do not move it.
    const std::uint32_t end = subtree_end(list, section_end);
    for (std::size_t i = objects.size(); i < elements.size(); ++i) delete_tree(*elements[i]);
    std::string added;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const std::string item_path = value::item_path(path, i);
      const std::string item_pointer = value::pointer_step(pointer, std::to_string(i));
      if (i < elements.size()) {
        const Item& element = *elements[i];
        auto done = table({&element, header, section_end_of(element)}, objects.items()[i], item_path, item_pointer, false);
        if (!done) return done;
        continue;
      }
      auto made = new_table(objects.items()[i], item_path, item_pointer, header, true);
      if (!made) return std::unexpected(std::move(made.error()));
      added += "\n";
      added += *made;
    }
    if (!added.empty()) insert_lines(end, added.substr(1), true);
    return {};
  }

  std::uint32_t section_end_of(const Item& table) const {
    return has_header(table) ? section_end(table.span.begin) : size();
  }

  tw_Done array(const Item& list, const value::Node& items, const std::string& path, const std::string& pointer) {
    std::vector<const Item*> elements;
    for (const ItemId element : doc_.elements(list)) elements.push_back(&doc_.item(element));
    const std::size_t wanted = items.size();
    // With no element left there is no end to cut from, so the whole array is replaced.
    if (wanted == 0 && !elements.empty()) {
      edits_.add(list.span.begin, list.span.end, "[]");
      return {};
    }
    // Shortening `[1, 2, 3]` to one element deletes `, 2, 3`, from the end of the last kept
    // element to the end of the last old one. Line breaks and a final comma after that remain.
    if (wanted < elements.size()) delete_range(elements[wanted - 1]->span.end, elements.back()->span.end);
    for (std::size_t i = 0; i < std::min(wanted, elements.size()); ++i) {
      const Item& element = *elements[i];
      const std::string item_path = value::item_path(path, i);
      const std::string item_pointer = value::pointer_step(pointer, std::to_string(i));
      if (unchanged(element, items.items()[i])) continue;
      if (tw_is_table_value(items.items()[i]) && element.value_kind == ValueKind::InlineTable) {
        // No header or section is passed, as an inline table returns before either would be used.
        auto done = table({&element, {}, 0}, items.items()[i], item_path, item_pointer, true);
        if (!done) return done;
      } else if (items.items()[i].is_array() && element.value_kind == ValueKind::Array) {
        auto done = array(element, items.items()[i], item_path, item_pointer);
        if (!done) return done;
      } else {
        auto made = value(items.items()[i], item_path, item_pointer);
        if (!made) return std::unexpected(std::move(made.error()));
        edits_.add(element.span.begin, element.span.end, std::move(*made));
      }
    }
    if (wanted > elements.size()) {
      std::string added;
      for (std::size_t i = elements.size(); i < wanted; ++i) {
        auto made = value(items.items()[i], value::item_path(path, i), value::pointer_step(pointer, std::to_string(i)));
        if (!made) return std::unexpected(std::move(made.error()));
        // The comma stands before each added element, so `[1]` grows to `[1, 2]` and `[1,]` to
        // `[1, 2,]`. The first element of an empty array gets none.
        if (i > 0) added += ", ";
        added += *made;
      }
      const std::uint32_t at = elements.empty() ? list.span.begin + 1 : elements.back()->span.end;
      edits_.add(at, at, std::move(added));
    }
    return {};
  }

  // The member's item made into the value in place; false when it has to be replaced whole.
  tw_Or<bool> reconcile(const Member& m, const value::Node& v, const std::string& path, const std::string& pointer,
                        bool in_line, const std::string& header, std::uint32_t section_end) {
    const Item& item = doc_.item(m.item);
    if (item.kind == ItemKind::None) return false;
    // An equal item is left before anything below it is looked at, which keeps its comments,
    // spacing and number spellings.
    if (unchanged(item, v)) return true;
    const bool object = tw_is_table_value(v);
    if (item.kind == ItemKind::Value) {
      tw_Done done;
      if (object && item.value_kind == ValueKind::InlineTable) {
        done = table({&item, header, section_end}, v, path, pointer, true);
      } else if (v.is_array() && item.value_kind == ValueKind::Array) {
        done = array(item, v, path, pointer);
      } else {
        auto made = value(v, path, pointer);
        if (!made) return std::unexpected(std::move(made.error()));
        // A value can be replaced by any other kind in place: a scalar that becomes an object
        // turns into an inline table, not a section.
        edits_.add(item.span.begin, item.span.end, std::move(*made));
      }
      if (!done) return std::unexpected(std::move(done.error()));
      return true;
    }
    if (object && item.kind == ItemKind::Table) {
      const auto origin = static_cast<Origin>(item.origin);
      const bool inside_inline = in_line || origin == Origin::Inline;
      // A table without its own header has its keys in the section around it and so shares that
      // section's end.
      const std::uint32_t end = has_header(item) ? section_end_of(item) : section_end;
      auto done = table({&item, header, end}, v, path, pointer, inside_inline);
      if (!done) return std::unexpected(std::move(done.error()));
      return true;
    }
    if (!in_line && tw_is_tables(v) && item.kind == ItemKind::ArrayOfTables) {
      auto done = tables(item, v, path, pointer, header, section_end);
      if (!done) return std::unexpected(std::move(done.error()));
      return true;
    }
    // Reached where the form itself must change, such as a `[a]` section that becomes a number.
    // The caller deletes it and writes the value as new.
    return false;
  }

  // Held by reference, as are the items in the edits' bookkeeping, so the document must outlive
  // the writer.
  const Document& doc_;
  std::string_view text_;
  tw_Edits edits_;
  tw_TypedTable target_typed_;
  tw_TypedTable source_typed_;
  // Where the text of each header begins, in ascending order once the constructor is done.
  std::vector<std::uint32_t> headers_;
  // Positions where insert_lines has put text, so that later text at the same place adds no second
  // line break.
  std::set<std::uint32_t> inserted_at_;
  // (position, text) of the new sections of dotted tables, for the enclosing table to put in.
  std::vector<std::pair<std::uint32_t, std::string>> deferred_sections_;
  // Inline members to leave out. Their text is cut or rendered away later, when the whole inline
  // table has been walked.
  std::set<ItemId> removed_;
  // New members by the id of the inline or dotted table they join, as pairs of written key and
  // written value.
  std::map<ItemId, std::vector<std::pair<std::string, std::string>>> pending_inline_;
  // Whether a dotted table within the current inline value gained, lost or replaced a member.
  bool inline_dirty_ = false;
};

}  // namespace

errors::AppError too_large(std::string_view spelling, std::string_view path) {
  return errors::AppError::native(fmt::format(TOO_LARGE, spelling, path));
}

// An item as the comparison sees it, with exact number spellings put in as markers, so that it can
// be held against a new value. Gives nothing for an empty item.
std::optional<value::Document> compared(const Document& document, const Item& item) {
  Reader reader(document, Reader::Small{});
  value::TreeBuilder builder;
  if (!reader.item(item, "$", "", builder)) return std::nullopt;
  return value::with_markers(builder.finish(), reader.spellings);
}

// A missing target counts as an empty text, so the value is written from nothing. A target that
// does not read is an error, but a source that does not is ignored, as it merely supplies the
// spellings of dates and non-finite floats.
std::expected<std::string, errors::AppError> write(const value::Node& value, std::optional<std::string_view> target,
                                                   std::optional<std::string_view> source) {
  const std::string_view target_text = tw_without_mark(target.value_or(std::string_view()));
  auto document = read_document(target_text);
  if (!document) return std::unexpected(invalid_toml(target_text, "Target", document.error()));
  std::optional<Document> source_document;
  if (source) {
    auto read = read_document(tw_without_mark(*source));
    if (read) source_document = std::move(*read);
  }
  if (!tw_is_table_value(value)) return std::unexpected(errors::AppError::native(fmt::format(NOT_A_TABLE, value::written_kind(value))));
  // Both documents are locals declared before the writer, which keeps references into them.
  tw_Writer writer(*document, source_document ? &*source_document : nullptr);
  auto done = writer.root(value);
  if (!done) return std::unexpected(std::move(done.error()));
  std::string written = writer.finish();
  // A table nested nearly as deep as the reader reads may be written as a header of more key
  // parts than the reader takes (a dotted key of the source becomes a section): such a text is
  // refused as the reader would refuse it. Shallower data cannot reach the limit.
  if (tw_depth(value) + 1 >= nesting_limit) {
    auto back = read_document(written);
    if (!back) return std::unexpected(invalid_toml(written, "Written", back.error()));
  }
  return written;
}

}  // namespace quorvel::comparison::toml
