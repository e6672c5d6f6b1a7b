#include "formats/toml/read_spans.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/file_io/huge_pages.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/nesting_refusal.hpp"

namespace quorvel::comparison::toml {

namespace {

constexpr std::string_view too_many_parts = "recursion limit reached: a key has 80 or more dotted parts";
constexpr std::string_view too_deep = "cannot recurse further: arrays and inline tables nest at most 80 deep";
constexpr std::string_view float_overflow = "floating-point number overflowed";

// What each byte is to the reader, looked up once per byte: a bare key's character, or a control
// character TOML allows nowhere but as escapes (all but the tab).
enum : std::uint8_t { bare_byte = 1, control_byte = 2 };
constexpr auto byte_classes = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      classes[c] = bare_byte;
    if ((c < 0x20 && c != '\t') || c == 0x7F) classes[c] = control_byte;
  }
  return classes;
}();

bool is_bare(char c) noexcept { return byte_classes[static_cast<unsigned char>(c)] & bare_byte; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_control(char c) noexcept { return byte_classes[static_cast<unsigned char>(c)] & control_byte; }

// Whether the bytes at `at` are the key's: keys are short, so a plain loop beats a call to memcmp.
bool same_bytes(const char* at, std::string_view key) noexcept {
  for (std::size_t i = 0; i < key.size(); ++i)
    if (at[i] != key[i]) return false;
  return true;
}

}  // namespace

// Reading stops at the first fault; it travels as this to `run`, which returns it as a value.
struct Failed {
  ReadError error;
};

class SpanReader {
 public:
  SpanReader(std::string_view text, Document document) : s_(text), doc_(std::move(document)) {}

  std::expected<Document, ReadError> run() {
    // Items address the text and its decoded strings by 32-bit offsets.
    if (s_.size() >= no_link) return std::unexpected(ReadError{"the text is too large to read", std::nullopt});
    const std::size_t valid = encodings::valid_utf8_prefix(s_);
    if (valid != s_.size()) return std::unexpected(ReadError{"the text is not valid UTF-8", Span{valid, valid + 1}});
    // Room for a dense document's items, so that the lists seldom move while they grow: reserved
    // room costs address space only until it is written, growing by copies costs time. Large
    // lists are filled from the front, so huge pages spare most first-touch page faults.
    file_io::reserve_on_huge_pages(doc_.items_, s_.size() / 8 + 1);
    file_io::reserve_on_huge_pages(doc_.members_, s_.size() / 8 + 1);
    file_io::reserve_on_huge_pages(doc_.elements_, s_.size() / 16 + 1);
    try {
      new_item(ItemKind::Table, Span{}, Origin::Header);
      document();
    } catch (Failed& failed) {
      return std::unexpected(std::move(failed.error));
    }
    return std::move(doc_);
  }

 private:
  // One part of a dotted key: a bare one is its written text, a quoted one has it decoded.
  struct KeyPart {
    Span span;
    bool quoted = false;
    std::string decoded;
  };

  std::string_view text_of(const KeyPart& part) const noexcept {
    return part.quoted ? std::string_view(part.decoded) : s_.substr(part.span.begin, part.span.end - part.span.begin);
  }

  [[noreturn]] void fail(std::string_view message, std::size_t at) const {
    throw Failed{ReadError{std::string(message), Span{at, at < s_.size() ? at + 1 : at}}};
  }

  bool at_end() const noexcept { return p_ >= s_.size(); }
  char peek(std::size_t ahead = 0) const noexcept { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }
  // Compared byte by byte: the words asked for are a few bytes long and known where asked.
  bool starts(std::string_view what) const noexcept {
    if (p_ > s_.size() || s_.size() - p_ < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
      if (s_[p_ + i] != what[i]) return false;
    return true;
  }

  Item& item(ItemId id) { return doc_.items_[id]; }
  Origin origin_of(ItemId id) const { return static_cast<Origin>(doc_.items_[id].origin); }
  void set_origin(ItemId id, Origin origin) { doc_.items_[id].origin = static_cast<std::uint8_t>(origin); }

  ItemId new_item(ItemKind kind, Span span, Origin origin) {
    const auto id = static_cast<ItemId>(doc_.items_.size());
    Item& it = doc_.items_.emplace_back();
    it.kind = kind;
    it.span = span;
    it.origin = static_cast<std::uint8_t>(origin);
    if (origin == Origin::Dotted) dotted_here_.push_back(id);
    return id;
  }

  // Tables of this many members or more find keys through the index; smaller ones by a scan.
  static constexpr std::size_t indexed_from = 16;
  // Decimal integers of at most this many digits fit in 64 bits whatever the digits.
  static constexpr std::size_t max_plain_digits = 19;

  void index_key(ItemId table, std::string_view key, ItemId child) {
    lookup_.assign(reinterpret_cast<const char*>(&table), sizeof table);
    lookup_.append(key);
    index_.emplace(lookup_, child);
  }

  // The member of a table under a key, or none.
  const ItemId* find(ItemId table, std::string_view key) {
    const Item& owner = item(table);
    if (owner.count < indexed_from) {
      for (std::uint32_t at = owner.links.first; at != no_link; at = doc_.members_[at].next) {
        const Member& m = doc_.members_[at];
        // Bare keys, the most, compare with the text where they are written. A quoted key's text
        // is at least its two quotes shorter than what is written.
        const std::size_t written = m.key_span.end - m.key_span.begin;
        const char* where = s_.data() + m.key_span.begin;
        if (written == key.size()) {
          if (same_bytes(where, key) && *where != '"' && *where != '\'') return &m.item;
        } else if (written >= key.size() + 2 && (*where == '"' || *where == '\'') && doc_.key_of(m) == key) {
          return &m.item;
        }
      }
      return nullptr;
    }
    lookup_.assign(reinterpret_cast<const char*>(&table), sizeof table);
    lookup_.append(key);
    const auto found = index_.find(lookup_);
    return found == index_.end() ? nullptr : &found->second;
  }

  // The document's pool of decoded texts: strings and keys that differ from what is written, less
  // than half the text. Most are as written and stay in the text, so the room is taken only when
  // the pool is first written, as a text's end marker written into it would touch its first page.
  std::string& pool() {
    if (doc_.strings_.capacity() < s_.size() / 2 + 1) doc_.strings_.reserve(s_.size() / 2 + 1);
    return doc_.strings_;
  }

  // Decoded text kept in the document's pool.
  Piece keep(std::string_view text) {
    std::string& strings = pool();
    const Piece piece{static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(text.size())};
    strings.append(text);
    return piece;
  }

  // Links a new member or element at the end of its owner's chain.
  template <typename Link>
  void chain(ItemId owner, std::vector<Link>& links, Link link) {
    const auto at = static_cast<std::uint32_t>(links.size());
    if (at == no_link) fail("the document has too many items", p_);
    links.push_back(link);
    Item& it = item(owner);
    if (it.links.first == no_link) it.links.first = at;
    else links[it.links.last].next = at;
    it.links.last = at;
    ++it.count;
  }

  void add_member(ItemId table, const KeyPart& key, ItemId child) {
    if (key.quoted && key.decoded != s_.substr(key.span.begin + 1, key.span.end - key.span.begin - 2))
      doc_.decoded_keys_.push_back({static_cast<std::uint32_t>(doc_.members_.size()), keep(key.decoded)});
    chain(table, doc_.members_, Member{key.span, child});
    const Item& owner = item(table);
    if (owner.count == indexed_from) {
      for (const Member& m : doc_.members(owner)) index_key(table, doc_.key_of(m), m.item);
    } else if (owner.count > indexed_from) {
      index_key(table, text_of(key), child);
    }
  }

  void add_element(ItemId list, ItemId child) { chain(list, doc_.elements_, Element{child}); }

  // --- layout between items ----------------------------------------------------------------

  // The scanning loops below work on a local position: `p_` written back at each byte would be
  // stored to memory each time, as the text's bytes may alias it.
  void skip_blanks() {
    std::size_t p = p_;
    while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t')) ++p;
    p_ = p;
  }

  void comment() {
    std::size_t p = p_ + 1;  // past "#"
    for (; p < s_.size() && s_[p] != '\n'; ++p) {
      if (!is_control(s_[p])) continue;
      if (s_[p] == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n') break;
      fail("a comment holds a control character", p);
    }
    p_ = p;
  }

  // True at a line break (which is passed) or the end of the text.
  bool line_break() {
    if (at_end()) return true;
    if (s_[p_] == '\n') {
      ++p_;
      return true;
    }
    if (s_[p_] == '\r') {
      if (peek(1) != '\n') fail("a carriage return is not followed by a line feed", p_);
      p_ += 2;
      return true;
    }
    return false;
  }

  void end_of_line(std::string_view what) {
    skip_blanks();
    if (peek() == '#') comment();
    if (!line_break()) fail(what, p_);
  }

  // Blanks, comments and line breaks, as arrays allow between their values.
  void skip_layout() {
    for (;;) {
      skip_blanks();
      if (peek() == '#') comment();
      if (at_end() || !(s_[p_] == '\n' || s_[p_] == '\r')) return;
      line_break();
    }
  }

  // --- the document ------------------------------------------------------------------------

  void document() {
    while (true) {
      skip_blanks();
      if (at_end()) return;
      const char c = s_[p_];
      if (c == '#') {
        comment();
        if (!line_break()) fail("expected the end of the line", p_);
      } else if (c == '\n' || c == '\r') {
        line_break();
      } else if (c == '[') {
        header();
      } else {
        key_value(current_, Origin::Dotted, 0);
        end_of_line("expected the end of the line after a value");
      }
    }
  }

  void header() {
    const std::size_t start = p_;
    const bool array = peek(1) == '[';
    p_ += array ? 2 : 1;
    skip_blanks();
    key(parts_);
    if (array ? !starts("]]") : peek() != ']')
      fail(array ? "expected ]] to close the table header" : "expected ] to close the table header", p_);
    p_ += array ? 2 : 1;
    const Span span{start, p_};
    // Tables of dotted keys are closed to them from here on.
    for (const ItemId id : dotted_here_) set_origin(id, Origin::Settled);
    dotted_here_.clear();
    ItemId table = 0;
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) table = step_into(table, parts_[i]);
    const KeyPart& last = parts_.back();
    const ItemId* existing = find(table, text_of(last));
    if (array) {
      if (!existing) {
        const ItemId list = new_item(ItemKind::ArrayOfTables, span, Origin::Header);
        add_member(table, last, list);
        existing = find(table, text_of(last));
      } else if (item(*existing).kind != ItemKind::ArrayOfTables || origin_of(*existing) != Origin::Header) {
        fail("an array of tables has the name of another item", last.span.begin);
      }
      const ItemId list = *existing;
      const ItemId element = new_item(ItemKind::Table, span, Origin::Header);
      add_element(list, element);
      current_ = element;
    } else if (!existing) {
      current_ = new_item(ItemKind::Table, span, Origin::Header);
      add_member(table, last, current_);
    } else if (item(*existing).kind == ItemKind::Table && origin_of(*existing) == Origin::Implicit) {
      current_ = *existing;
      set_origin(current_, Origin::Header);
      item(current_).span = span;
    } else {
      fail("this table is already defined", last.span.begin);
    }
    end_of_line("expected the end of the line after a table header");
  }

  // The table a header names on its way: made when missing, the last table of an array of tables.
  ItemId step_into(ItemId table, const KeyPart& part) {
    if (const ItemId* found = find(table, text_of(part))) {
      const Item& it = item(*found);
      if (it.kind == ItemKind::Table && origin_of(*found) != Origin::Inline) return *found;
      if (it.kind == ItemKind::ArrayOfTables && origin_of(*found) == Origin::Header) return doc_.elements_[it.links.last].item;
      fail("a table header extends a value that is already complete", part.span.begin);
    }
    const ItemId made = new_item(ItemKind::Table, Span{}, Origin::Implicit);
    add_member(table, part, made);
    return made;
  }

  // key = value into a table; `origin` is what tables made by dotted keys become.
  void key_value(ItemId table, Origin origin, std::size_t depth) {
    // One list of key parts per inline-table depth, reused line after line; the lists never
    // move, as the value below may open deeper ones.
    if (key_parts_.empty()) key_parts_.resize(nesting_limit + 2);
    std::vector<KeyPart>& parts = key_parts_[depth];
    key(parts);
    if (peek() != '=') fail("expected = after a key", p_);
    ++p_;
    skip_blanks();
    const ItemId v = value(depth);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) table = dotted_step(table, parts[i], origin);
    if (find(table, text_of(parts.back()))) fail("this key is already defined", parts.back().span.begin);
    add_member(table, parts.back(), v);
  }

  ItemId dotted_step(ItemId table, const KeyPart& part, Origin origin) {
    if (const ItemId* found = find(table, text_of(part))) {
      const ItemId id = *found;
      if (item(id).kind != ItemKind::Table) fail("a dotted key extends a value that is already complete", part.span.begin);
      if (origin == Origin::Inline) return id;  // tables inside an inline table come only from its own keys
      if (origin_of(id) == Origin::Implicit) {
        set_origin(id, Origin::Dotted);
        dotted_here_.push_back(id);
        return id;
      }
      if (origin_of(id) == Origin::Dotted) return id;
      fail("a dotted key extends a table defined elsewhere", part.span.begin);
    }
    const ItemId made = new_item(ItemKind::Table, Span{}, origin);
    add_member(table, part, made);
    return made;
  }

  // --- keys --------------------------------------------------------------------------------

  // Reads a key and the blanks after it.
  void key(std::vector<KeyPart>& parts) {
    // Most keys are one bare part: passed at once.
    std::size_t end = p_;
    while (end < s_.size() && is_bare(s_[end])) ++end;
    std::size_t after = end;
    while (after < s_.size() && (s_[after] == ' ' || s_[after] == '\t')) ++after;
    if (end > p_ && (after == s_.size() || s_[after] != '.')) {
      if (parts.empty()) parts.emplace_back();
      parts.resize(1);
      parts[0].span = Span{p_, end};
      parts[0].quoted = false;
      p_ = after;
      return;
    }
    std::size_t count = 0;
    const std::size_t start = p_;
    while (true) {
      if (count + 1 >= nesting_limit) fail(too_many_parts, start);
      if (parts.size() == count) parts.emplace_back();
      KeyPart& part = parts[count++];
      part.span.begin = p_;
      const char c = peek();
      part.quoted = c == '"' || c == '\'';
      if (c == '"') {
        if (starts("\"\"\"")) fail("a key cannot be a multi-line string", p_);
        part.decoded.clear();
        basic_string(part.decoded);
      } else if (c == '\'') {
        if (starts("'''")) fail("a key cannot be a multi-line string", p_);
        part.decoded.assign(literal_string());
      } else {
        std::size_t p = p_;
        while (p < s_.size() && is_bare(s_[p])) ++p;
        if (p == p_) fail("expected a key", p_);
        p_ = p;
      }
      part.span.end = p_;
      skip_blanks();
      if (peek() != '.') {
        parts.resize(count);
        return;
      }
      ++p_;
      skip_blanks();
    }
  }

  // --- strings -----------------------------------------------------------------------------

  void escape(std::string& out) {
    const std::size_t at = p_;
    ++p_;  // the backslash
    const char c = peek();
    ++p_;
    switch (c) {
      case 'b': out += '\b'; return;
      case 't': out += '\t'; return;
      case 'n': out += '\n'; return;
      case 'f': out += '\f'; return;
      case 'r': out += '\r'; return;
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case 'u':
      case 'U': {
        const std::size_t digits = c == 'u' ? 4 : 8;
        char32_t code = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const char h = peek();
          int d;
          if (h >= '0' && h <= '9') d = h - '0';
          else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
          else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
          else fail("a Unicode escape needs hexadecimal digits", p_);
          code = code * 16 + static_cast<char32_t>(d);
          ++p_;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail("a Unicode escape names no character", at);
        encodings::append_utf8(out, code);
        return;
      }
      default: fail("unknown escape in a string", at);
    }
  }

  void basic_string(std::string& out) {
    const std::size_t start = p_;
    ++p_;
    while (true) {
      if (at_end()) fail("the string is not closed", start);
      const char c = s_[p_];
      if (c == '"') {
        ++p_;
        return;
      }
      if (c == '\\') {
        escape(out);
        continue;
      }
      if (c == '\n' || c == '\r') fail("the string is not closed on its line", start);
      if (is_control(c)) fail("a string holds a control character", p_);
      // The plain run up to the next quote, backslash or control character, appended at once.
      std::size_t end = p_ + 1;
      while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && !is_control(s_[end])) ++end;
      out.append(s_.substr(p_, end - p_));
      p_ = end;
    }
  }

  // A one-line literal string's text: always as written.
  std::string_view literal_string() {
    const std::size_t start = p_;
    ++p_;
    const std::size_t from = p_;
    std::size_t p = from;
    while (true) {
      if (p >= s_.size()) fail("the string is not closed", start);
      const char c = s_[p];
      if (c == '\'') break;
      if (c == '\n' || c == '\r') fail("the string is not closed on its line", start);
      if (is_control(c)) fail("a string holds a control character", p);
      ++p;
    }
    p_ = p + 1;
    return s_.substr(from, p - from);
  }

  // Passes a one-line basic string with no escape, true; false, passing nothing, for any other.
  bool plain_basic_string() {
    std::size_t end = p_ + 1;
    while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' && !is_control(s_[end])) ++end;
    if (end == s_.size() || s_[end] != '"') return false;
    p_ = end + 1;
    return true;
  }

  // A line break right after the opening quotes is not part of a multi-line string.
  void skip_first_line_break() {
    if (peek() == '\n') ++p_;
    else if (peek() == '\r' && peek(1) == '\n') p_ += 2;
  }

  // Up to two quotes may stand right before the closing three.
  bool closing(char quote, std::string& out) {
    const char triple[4] = {quote, quote, quote, '\0'};
    if (!starts(std::string_view(triple, 3))) return false;
    p_ += 3;
    for (int extra = 0; extra < 2 && peek() == quote; ++extra) {
      out += quote;
      ++p_;
    }
    return true;
  }

  void multi_line_char(std::string& out) {
    const char c = s_[p_];
    if (c == '\r') {
      if (peek(1) != '\n') fail("a carriage return is not followed by a line feed", p_);
      out += "\r\n";
      p_ += 2;
      return;
    }
    if (c != '\n' && is_control(c)) fail("a string holds a control character", p_);
    out += c;
    ++p_;
  }

  void multi_line_basic(std::string& out) {
    const std::size_t start = p_;
    p_ += 3;
    skip_first_line_break();
    while (true) {
      if (at_end()) fail("the multi-line string is not closed", start);
      if (closing('"', out)) return;
      if (s_[p_] != '\\') {
        multi_line_char(out);
        continue;
      }
      // A backslash ending a line takes the line break and the blank space after it.
      std::size_t q = p_ + 1;
      while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
      if (q < s_.size() && (s_[q] == '\n' || (s_[q] == '\r' && q + 1 < s_.size() && s_[q + 1] == '\n'))) {
        p_ = q;
        while (!at_end() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' ||
                             (s_[p_] == '\r' && peek(1) == '\n')))
          p_ += s_[p_] == '\r' ? 2 : 1;
        continue;
      }
      escape(out);
    }
  }

  void multi_line_literal(std::string& out) {
    const std::size_t start = p_;
    p_ += 3;
    skip_first_line_break();
    while (true) {
      if (at_end()) fail("the multi-line string is not closed", start);
      if (closing('\'', out)) return;
      multi_line_char(out);
    }
  }

  // --- values ------------------------------------------------------------------------------

  ItemId value(std::size_t depth) {
    const std::size_t start = p_;
    const char c = peek();
    if (c == '"' || c == '\'') return string_value(c);
    if (c == '[') return array(depth);
    if (c == '{') return inline_table(depth);
    if ((c == 't' && starts("true")) || (c == 'f' && starts("false"))) {
      const bool b = c == 't';
      p_ += b ? 4 : 5;
      if (!at_end() && is_bare(s_[p_])) fail("expected a value", start);
      const ItemId id = new_value(ValueKind::Boolean, start);
      item(id).boolean = b;
      return id;
    }
    if (is_digit(c) && date_ahead()) return date_time();
    if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') return number();
    fail("expected a value", p_);
  }

  // A string's text stays in the text read when it is as written there; otherwise it is decoded
  // into the pool.
  ItemId string_value(char quote) {
    const std::size_t start = p_;
    const bool multi_line = quote == '"' ? starts("\"\"\"") : starts("'''");
    if (!multi_line && (quote == '\'' || plain_basic_string())) {
      if (quote == '\'') literal_string();
      return text_value(ValueKind::String, start, {start + 1, p_ - 1});
    }
    std::string& pool = this->pool();
    const std::size_t at = pool.size();
    if (quote == '\'') multi_line_literal(pool);
    else multi_line ? multi_line_basic(pool) : basic_string(pool);
    const std::size_t quotes = multi_line ? 3 : 1;
    const Span written{start + quotes, p_ - quotes};
    if (std::string_view(pool).substr(at) == s_.substr(written.begin, written.end - written.begin)) {
      pool.resize(at);
      return text_value(ValueKind::String, start, written);
    }
    const ItemId id = new_value(ValueKind::String, start);
    item(id).text = Piece{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(pool.size() - at)};
    return id;
  }

  // A string or date-time whose text is the text read at `text`.
  ItemId text_value(ValueKind kind, std::size_t start, Span text) {
    const ItemId id = new_value(kind, start);
    Item& it = item(id);
    it.text_as_written = true;
    it.text = Piece{text.begin, text.end - text.begin};
    return id;
  }

  ItemId new_value(ValueKind kind, std::size_t start) {
    const ItemId id = new_item(ItemKind::Value, Span{start, p_}, Origin::Header);
    item(id).value_kind = kind;
    return id;
  }

  ItemId array(std::size_t depth) {
    const std::size_t start = p_;
    if (depth + 1 > nesting_limit) fail(too_deep, start);
    ++p_;
    const ItemId id = new_item(ItemKind::Value, Span{start, start}, Origin::Header);
    item(id).value_kind = ValueKind::Array;
    while (true) {
      skip_layout();
      if (peek() == ']') break;
      const ItemId element = value(depth + 1);
      add_element(id, element);
      skip_layout();
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (peek() != ']') fail("expected , or ] in an array", p_);
      break;
    }
    ++p_;
    item(id).span.end = p_;
    return id;
  }

  ItemId inline_table(std::size_t depth) {
    const std::size_t start = p_;
    if (depth + 1 > nesting_limit) fail(too_deep, start);
    ++p_;
    const ItemId id = new_item(ItemKind::Value, Span{start, start}, Origin::Inline);
    item(id).value_kind = ValueKind::InlineTable;
    skip_blanks();
    if (peek() != '}') {
      while (true) {
        skip_blanks();
        key_value(id, Origin::Inline, depth + 1);
        skip_blanks();
        if (peek() == ',') {
          ++p_;
          continue;
        }
        if (peek() != '}') fail("expected , or } in an inline table", p_);
        break;
      }
    }
    ++p_;
    item(id).span.end = p_;
    return id;
  }

  // --- numbers -----------------------------------------------------------------------------

  // Passes digits of a base with single underscores between them; true when there were
  // underscores.
  bool digits(int base, std::size_t number_start) {
    switch (base) {
      case 10: return digits_of<10>(number_start);
      case 16: return digits_of<16>(number_start);
      case 8: return digits_of<8>(number_start);
      default: return digits_of<2>(number_start);
    }
  }

  // The base is known when compiled, so that the scan of decimal digits, by far the most, is a
  // plain range check.
  template <int base>
  bool digits_of(std::size_t number_start) {
    const auto fits = [](char c) {
      if constexpr (base == 16) return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      else return c >= '0' && c < static_cast<char>('0' + base);
    };
    if (!fits(peek())) fail("invalid number", number_start);
    bool underscores = false;
    while (true) {
      std::size_t p = p_;
      while (p < s_.size() && fits(s_[p])) ++p;
      p_ = p;
      if (peek() != '_') return underscores;
      underscores = true;
      ++p_;
      if (!fits(peek())) fail("invalid number", number_start);
    }
  }

  // The number's text from `from` to here, as written when it has no underscores; otherwise
  // without them, in `number_`.
  std::string_view written_number(std::size_t from, bool underscores) {
    const std::string_view written = s_.substr(from, p_ - from);
    if (!underscores) return written;
    number_.clear();
    for (const char c : written)
      if (c != '_') number_ += c;
    return number_;
  }

  ItemId integer_value(std::size_t start, std::string_view magnitude, int base, bool negative) {
    std::uint64_t u = 0;
    // Decimal digits, checked already, that cannot overflow: summed in place, most integers are.
    if (base == 10 && magnitude.size() <= max_plain_digits) {
      for (const char c : magnitude) u = u * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      const auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), u, base);
      if (ec != std::errc{} || end != magnitude.data() + magnitude.size()) fail("the integer does not fit in 64 bits", start);
    }
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (u > limit) fail("the integer does not fit in 64 bits", start);
    const ItemId id = new_value(ValueKind::Integer, start);
    item(id).integer = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
    return id;
  }

  ItemId float_value(std::size_t start, double d) {
    const ItemId id = new_value(ValueKind::Float, start);
    item(id).floating = d;
    return id;
  }

  // Plain decimal numbers, by far the most, read in one pass: digits with at most a fraction and
  // an exponent, no underscores, and a value that a 64-bit integer holds, or that is a double's
  // exact digits at a power of ten a double holds exactly (one correctly rounded product or
  // quotient, as from_chars reads it). False, passing nothing, for any other text: the general
  // reading takes it and words its faults.
  bool plain_number(ItemId& id) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t largest_exact = std::uint64_t{1} << 53;
    const std::size_t start = p_;
    const std::size_t size = s_.size();
    std::size_t p = p_;
    bool negative = false;
    if (p < size && (s_[p] == '+' || s_[p] == '-')) negative = s_[p++] == '-';
    const std::size_t whole = p;
    // The sum may wrap past 19 digits: it is then never used.
    std::uint64_t digits = 0;
    for (; p < size && is_digit(s_[p]); ++p) digits = digits * 10 + static_cast<std::uint64_t>(s_[p] - '0');
    std::size_t count = p - whole;
    if (count == 0 || (count > 1 && s_[whole] == '0')) return false;
    long scale = 0;
    bool is_float = false;
    if (p < size && s_[p] == '.') {
      const std::size_t from = ++p;
      for (; p < size && is_digit(s_[p]); ++p) digits = digits * 10 + static_cast<std::uint64_t>(s_[p] - '0');
      if (p == from) return false;
      count += p - from;
      scale = -static_cast<long>(p - from);
      is_float = true;
    }
    if (p < size && (s_[p] == 'e' || s_[p] == 'E')) {
      ++p;
      bool negative_exponent = false;
      if (p < size && (s_[p] == '+' || s_[p] == '-')) negative_exponent = s_[p++] == '-';
      const std::size_t from = p;
      long exponent = 0;
      for (; p < size && is_digit(s_[p]) && p - from < 4; ++p) exponent = exponent * 10 + (s_[p] - '0');
      if (p == from || (p < size && is_digit(s_[p]))) return false;
      scale += negative_exponent ? -exponent : exponent;
      is_float = true;
    }
    if (p < size && (is_bare(s_[p]) || s_[p] == '.' || s_[p] == ':')) return false;
    if (!is_float) {
      // 18 digits fit a signed 64-bit integer whatever they are; more are checked below.
      if (count >= max_plain_digits) return false;
      p_ = p;
      id = new_value(ValueKind::Integer, start);
      item(id).integer = negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
      return true;
    }
    double v = 0;
    if (count <= max_plain_digits && digits <= largest_exact && scale >= -22 && scale <= 22) {
      v = static_cast<double>(digits);
      v = scale < 0 ? v / powers[-scale] : v * powers[scale];
      if (negative) v = -v;
    } else {
      // Other digits are read as written ("+" aside); a text out of a double's range is left to
      // the general reading.
      const std::size_t from = negative ? start : whole;
      const auto [end, ec] = std::from_chars(s_.data() + from, s_.data() + p, v);
      if (ec != std::errc{} || end != s_.data() + p) return false;
    }
    p_ = p;
    id = float_value(start, v);
    return true;
  }

  ItemId number() {
    if (ItemId id; plain_number(id)) return id;
    const std::size_t start = p_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = s_[p_++] == '-';
    const bool signed_ = p_ != start;
    if (starts("inf") || starts("nan")) {
      const bool inf = peek() == 'i';
      p_ += 3;
      if (!at_end() && is_bare(s_[p_])) fail("invalid number", start);
      const double d = inf ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
      return float_value(start, negative ? -d : d);
    }
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
      if (signed_) fail("a hexadecimal, octal or binary integer takes no sign", start);
      const int base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
      p_ += 2;
      const std::size_t from = p_;
      const bool underscores = digits(base, start);
      if (!at_end() && (is_bare(s_[p_]) || s_[p_] == '.')) fail("invalid number", start);
      return integer_value(start, written_number(from, underscores), base, false);
    }
    const std::size_t whole = p_;
    bool underscores = digits_of<10>(start);
    // "0_1" has a leading zero as "01" has.
    if (p_ - whole > 1 && s_[whole] == '0') fail("a number has a leading zero", start);
    bool is_float = false;
    if (peek() == '.') {
      ++p_;
      underscores = digits_of<10>(start) || underscores;
      is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      underscores = digits_of<10>(start) || underscores;
      is_float = true;
    }
    if (!at_end() && (is_bare(s_[p_]) || s_[p_] == '.' || s_[p_] == ':')) fail("invalid number", start);
    if (!is_float) return integer_value(start, written_number(whole, underscores), 10, negative);
    // A "+" is no part of what from_chars reads; a "-" is.
    const std::string_view clean = written_number(negative ? start : whole, underscores);
    double d = 0;
    const auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), d);
    if (ec == std::errc::result_out_of_range) {
      if (overflows(clean)) fail(float_overflow, start);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != clean.data() + clean.size()) {
      fail("invalid number", start);
    }
    return float_value(start, d);
  }

  // Whether a float text out of a double's range is too large (rather than too small): its
  // first significant digit stands at a positive power of ten.
  static bool overflows(std::string_view clean) {
    long long power = 0;
    bool seen = false;
    bool fraction = false;
    std::size_t i = clean[0] == '-' ? 1 : 0;
    for (; i < clean.size() && clean[i] != 'e' && clean[i] != 'E'; ++i) {
      if (clean[i] == '.') {
        fraction = true;
        continue;
      }
      if (!seen && clean[i] == '0') {
        if (fraction) --power;
        continue;
      }
      if (!seen) seen = true;
      else if (!fraction) ++power;
    }
    if (i < clean.size()) {
      long long exponent = 0;
      const char* from = clean.data() + i + 1 + (clean[i + 1] == '+');
      const auto [end, ec] = std::from_chars(from, clean.data() + clean.size(), exponent);
      // An exponent beyond 64 bits says by its sign alone which way the number leaves the range.
      if (ec == std::errc::result_out_of_range) return *from != '-';
      power += exponent;
    }
    return power > 0;
  }

  // --- dates and times ---------------------------------------------------------------------

  bool date_ahead() const noexcept {
    const auto d = [this](std::size_t i) { return is_digit(peek(i)); };
    return (d(0) && d(1) && d(2) && d(3) && peek(4) == '-') || (d(0) && d(1) && peek(2) == ':');
  }

  int two_digits(std::size_t start) {
    if (!is_digit(peek()) || !is_digit(peek(1))) fail("invalid date or time", start);
    const int v = (s_[p_] - '0') * 10 + (s_[p_ + 1] - '0');
    p_ += 2;
    return v;
  }

  void expect(char c, std::size_t start) {
    if (peek() != c) fail("invalid date or time", start);
    ++p_;
  }

  // HH:MM:SS with an optional fraction, written into out; trailing zeros of the fraction dropped.
  void time_of_day(std::size_t start, std::string& out) {
    const std::size_t from = p_;
    const int hour = two_digits(start);
    expect(':', start);
    const int minute = two_digits(start);
    expect(':', start);
    const int second = two_digits(start);
    if (hour > 23 || minute > 59 || second > 59) fail("invalid date or time", start);
    out.append(s_.substr(from, p_ - from));
    if (peek() == '.') {
      ++p_;
      const std::size_t digits_from = p_;
      while (is_digit(peek())) ++p_;
      if (p_ == digits_from) fail("invalid date or time", start);
      std::string_view fraction = s_.substr(digits_from, p_ - digits_from);
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
      if (!fraction.empty()) {
        out += '.';
        out.append(fraction);
      }
    }
  }

  ItemId date_time() {
    const std::size_t start = p_;
    std::string& text = number_;
    text.clear();
    if (peek(2) == ':') {
      time_of_day(start, text);
    } else {
      const int year = (s_[p_] - '0') * 1000 + (s_[p_ + 1] - '0') * 100 + (s_[p_ + 2] - '0') * 10 + (s_[p_ + 3] - '0');
      p_ += 4;
      expect('-', start);
      const int month = two_digits(start);
      expect('-', start);
      const int day = two_digits(start);
      if (month < 1 || month > 12 || day < 1 || day > days_in(year, month)) fail("invalid date or time", start);
      text.assign(s_.substr(start, p_ - start));
      const bool separator = peek() == 'T' || peek() == 't' ||
                             (peek() == ' ' && is_digit(peek(1)) && is_digit(peek(2)) && peek(3) == ':');
      if (separator) {
        ++p_;
        text += 'T';
        time_of_day(start, text);
        if (peek() == 'Z' || peek() == 'z') {
          ++p_;
          text += 'Z';
        } else if (peek() == '+' || peek() == '-') {
          const std::size_t from = p_++;
          const int hours = two_digits(start);
          expect(':', start);
          const int minutes = two_digits(start);
          if (hours > 23 || minutes > 59) fail("invalid date or time", start);
          // A zero offset is UTC however it is written, and equal date-times must read alike.
          if (hours == 0 && minutes == 0) text += 'Z';
          else text.append(s_.substr(from, p_ - from));
        }
      }
    }
    if (!at_end() && (is_bare(s_[p_]) || s_[p_] == '.' || s_[p_] == ':' || s_[p_] == '+')) fail("invalid date or time", start);
    if (text == s_.substr(start, p_ - start)) return text_value(ValueKind::DateTime, start, {start, p_});
    const ItemId id = new_value(ValueKind::DateTime, start);
    item(id).text = keep(text);
    return id;
  }

  static int days_in(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
  }

  std::string_view s_;
  std::size_t p_ = 0;
  Document doc_;
  // Tables made or claimed by dotted keys since the last header.
  std::vector<ItemId> dotted_here_;
  ItemId current_ = 0;
  std::vector<KeyPart> parts_;
  std::vector<std::vector<KeyPart>> key_parts_;
  std::unordered_map<std::string, ItemId> index_;
  std::string lookup_;
  // The digits of the number or the text of the date being read.
  std::string number_;
};

std::expected<Document, ReadError> read_document(std::string_view text) {
  return SpanReader(text, Document(std::string(text))).run();
}

std::expected<Document, ReadError> read_borrowed(std::string_view text) {
  return SpanReader(text, Document::borrowing(text)).run();
}

std::expected<Document, errors::AppError> read_spans(std::string_view text, std::string_view label) {
  auto read = read_document(text);
  if (!read) return std::unexpected(invalid_toml(text, label, read.error()));
  return std::move(*read);
}

namespace {

// The number's text from the position: up to white space, one of , ] } # or the end.
std::string_view number_text(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    const char c = text[end];
    if (c == ',' || c == ']' || c == '}' || c == '#') break;
    std::size_t next = end;
    if (encodings::is_unicode_white_space(encodings::next_code_point(text, next))) break;
    end = next;
  }
  return text.substr(at, end - at);
}

}  // namespace

errors::AppError invalid_toml(std::string_view text, std::string_view label, const ReadError& error) {
  if (error.message.starts_with("recursion limit") || error.message.starts_with("cannot recurse further"))
    return value::nesting_refusal(label, "TOML", nesting_limit);
  std::size_t position = error.range ? error.range->begin : text.size();
  if (position > text.size() || !on_character_boundary(text, position)) position = text.size();
  const auto [line, column] = encodings::line_and_column(text, position);
  std::string message = error.message;
  if (message == float_overflow)
    message = fmt::format("the number {} is beyond the largest a double holds", number_text(text, position));
  return errors::AppError::with_text(errors::AppError::Kind::InvalidToml,
                                     fmt::format("{} TOML: {} at line {}, column {}", label, message, line, column));
}

}  // namespace quorvel::comparison::toml
