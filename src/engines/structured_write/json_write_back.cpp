/*
 * Writes a changed JSON value back into its target text so that unchanged parts keep their bytes,
 * comments and number spellings. The target and source are outlined once into shared parts; a
 * writer then walks the target's outline and the new value together, copies equal subtrees and
 * rebuilds differing containers from planned entries. New members take their place from the
 * source's order, and array items are paired by fingerprints of their content. Without a readable
 * target the whole value is written afresh.
 */
#include "engines/structured_write/json_write_back.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/value/exact_number_marker.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"
#include "engines/structured_write/flat_outline.hpp"

namespace quorvel::comparison::structured_write {

namespace {

using value::Node;
using Kind = FlatOutline::Kind;

// Pairing by common order only while its table stays this small (cells of 4 bytes).
constexpr std::uint64_t PAIRING_CELL_LIMIT = 4'000'000;
// From this size on neighbouring integers can share one double, so `spell` first looks for a
// spelling in the texts before it trusts the plain one.
constexpr double SAFE_INTEGER_LIMIT = 9007199254740992.0;  // 2^53
// A plain number text shorter than this is written without a look into the table of spellings.
constexpr std::size_t SHORT_NUMBER_TEXT = 18;
constexpr std::uint32_t NO_NODE = FlatOutline::none;
// Containers with more children than this find a child by index or name through a table.
constexpr std::uint32_t SMALL_CONTAINER = 16;

// `b` must lie between 1 and 63, since a shift by 64 is undefined.
std::uint64_t jw_rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

// The whole text must be one number: `1.5x` gives none. `std::from_chars` takes no leading plus,
// so one is removed first and `+1.5` reads as 1.5.
std::optional<double> jw_read_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // Beyond the double range the spelling names no double this writer can compare.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return d;
}

// Zero and minus zero compare equal as doubles but differ in their bits, so they get different
// fingerprints and different places in the table of spellings.
std::uint64_t jw_double_bits(double d) noexcept { return std::bit_cast<std::uint64_t>(d); }

// Appends the lowest byte first whatever the machine's byte order: 0x0102 becomes 02 01 and six
// zero bytes.
void jw_feed_u64(std::string& bytes, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xff);
}

void jw_feed_code(std::string& bytes, char c) {
  bytes += c;
  bytes.append(3, '\0');
}

// Must feed the same bytes as `jw_hash_node` does for equal content, because `render_array`
// matches the fingerprints of the one with those of the other. Change both together. A fingerprint
// only decides which items are paired; `render` compares the pair again, so a collision cannot put
// a wrong value into the output.
void jw_hash_value(const Node& v, std::string& bytes) {
  if (const auto spelling = value::marker_spelling(v)) {
    jw_feed_u64(bytes, jw_double_bits(jw_read_double(*spelling).value_or(0.0)));
    return;
  }
  switch (v.kind()) {
    case value::Kind::Number: jw_feed_u64(bytes, jw_double_bits(v.as_number().as_f64())); return;
    case value::Kind::Array:
      jw_feed_code(bytes, 'a');
      for (const Node& item : v.items()) jw_hash_value(item, bytes);
      return;
    case value::Kind::Object: {
      jw_feed_code(bytes, 'o');
      std::vector<std::pair<std::string_view, const Node*>> members;
      for (const auto& field : v.fields()) members.emplace_back(field.name(), &field.value);
      // Sorting by name makes member order irrelevant and agrees with the order of the map in
      // `jw_hash_node`. As the sort is stable, the first field of a repeated name is the one that
      // counts below.
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < members.size(); ++i) {
        // A repeated name counts once.
        if (i > 0 && members[i].first == members[i - 1].first) continue;
        bytes += members[i].first;
        bytes += '\xff';
        jw_hash_value(*members[i].second, bytes);
      }
      return;
    }
    default:
      value::append_compact_json(bytes, v);
      // The byte 0xff does not occur in UTF-8, so it marks where a text of varying length ends.
      bytes += '\xff';
  }
}

// The outline's side of `jw_hash_value`: numbers go in as doubles, so `1.0` and `1` feed the same
// bytes, and whitespace and comments feed none.
void jw_hash_node(const FlatOutline& o, std::uint32_t i, std::string& bytes) {
  const FlatOutline::Node& node = o.at(i);
  switch (node.kind) {
    case Kind::Number: jw_feed_u64(bytes, jw_double_bits(o.number_value(i))); return;
    case Kind::Null: bytes += "null\xff"; return;
    case Kind::True: bytes += "true\xff"; return;
    case Kind::False: bytes += "false\xff"; return;
    case Kind::String:
      value::append_json_string(bytes, o.string_value(i));
      bytes += '\xff';
      return;
    case Kind::Array:
      jw_feed_code(bytes, 'a');
      for (std::uint32_t c = o.first_child(i), k = 0; k < node.count; ++k, c = o.next_sibling(c)) jw_hash_node(o, c, bytes);
      return;
    case Kind::Object: {
      jw_feed_code(bytes, 'o');
      std::map<std::string_view, std::uint32_t> last;
      // A later member overwrites an earlier one of the same name, so the last one counts, as it
      // does in `node_equals`.
      for (std::uint32_t c = o.first_child(i), k = 0; k < node.count; ++k, c = o.next_sibling(c)) last[o.name(c)] = c;
      for (const auto& [name, member] : last) {
        bytes += name;
        bytes += '\xff';
        jw_hash_node(o, member, bytes);
      }
      return;
    }
  }
}

std::uint64_t jw_fingerprint_node(const FlatOutline& o, std::uint32_t i) {
  std::string bytes;
  jw_hash_node(o, i, bytes);
  return siphash13(bytes);
}

// An empty text passes too, which lets an empty gap be copied as a style.
bool jw_only_whitespace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A spelling and the bit pattern of the double it denotes.
}  // namespace

// Outside the unnamed namespace: JsonSources::Parts, a class of the header's, holds a table of them.
struct jw_Spelled {
  std::uint64_t bits;
  // A view into the caller's text, which must outlive the table.
  std::string_view spelling;
  // Orders by bits and then by spelling, so the different spellings of one double end up side by
  // side.
  auto operator<=>(const jw_Spelled&) const = default;
};

namespace {

// A spelling such as 12, -0.25 or 3.5: a number of at most 14 digits whose every form (integer or
// double) writes in fewer than 18 characters, so no spelling is ever looked up by its value.
bool jw_spelled_short(std::string_view s) {
  // `-0.25` passes with one digit and two in the fraction. `1e5` fails because the scan stops
  // before the end, and `007` fails for its leading zeros.
  std::size_t at = s.starts_with('-') ? 1 : 0;
  std::size_t digits = 0;
  const bool leading_zero = at < s.size() && s[at] == '0';
  for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) ++digits;
  if (digits == 0 || (leading_zero && digits > 1)) return false;
  std::size_t fraction = 0;
  if (at < s.size() && s[at] == '.') {
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) ++fraction;
    if (fraction == 0) return false;
  }
  if (at != s.size()) return false;
  // Without a leading zero both parts count together: 12345678901234 still passes, one digit more
  // does not. After a leading zero only the fraction counts.
  return leading_zero ? fraction <= 10 : digits + fraction <= 14;
}

void jw_collect_numbers(const FlatOutline& o, std::vector<jw_Spelled>& out) {
  for (std::uint32_t i = 0; i < o.size(); ++i)
    if (o.at(i).kind == Kind::Number && !jw_spelled_short(o.span(i)))
      out.push_back({jw_double_bits(o.number_value(i)), o.span(i)});
}

// The reader starts after the mark, but offsets still count from the beginning of the text, so
// `write_json` copies the mark along with whatever stands before the root.
std::size_t jw_after_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

// An absent, an empty and an unreadable text all come out as no outline, and the callers treat
// them alike.
std::optional<FlatOutline> jw_outline_of(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  return FlatOutline::read(*text, jw_after_mark(*text));
}

}  // namespace

// What several writes share. It is filled by the constructor and afterwards only the table of
// spellings is still added; the outlines and views refer to the caller's texts and do not own
// them.
struct JsonSources::Parts {
  std::string_view target_text;
  std::optional<FlatOutline> target;
  std::optional<FlatOutline> source;
  std::vector<std::uint32_t> target_feeds;  // line feeds of the target, ascending
  std::string indent = "  ";
  bool multi_line = true;

  // Every spelling of both texts by the double it denotes, made when a write first needs it.
  const std::vector<jw_Spelled>& by_value() const {
    std::call_once(by_value_once, [&] {
      if (target) jw_collect_numbers(*target, by_value_table);
      if (source) jw_collect_numbers(*source, by_value_table);
      std::sort(by_value_table.begin(), by_value_table.end());
      // Only the same double in the same spelling is dropped. `1e20` and `1.0e20` both stay as
      // neighbours, by which `spell` sees that the choice is not unique.
      by_value_table.erase(std::unique(by_value_table.begin(), by_value_table.end()), by_value_table.end());
      by_value_table.shrink_to_fit();
    });
    return by_value_table;
  }

  // Lets const parts build the table on first need, once, even if several threads write at the
  // same time.
  mutable std::once_flag by_value_once;
  mutable std::vector<jw_Spelled> by_value_table;
};

// Outlines both texts first and then learns the target's style. Only a target that reads sets line
// feeds, indent and line mode; otherwise the defaults of `Parts` remain.
JsonSources::JsonSources(std::optional<std::string_view> target, std::optional<std::string_view> source)
    : parts_(std::make_unique<Parts>()) {
  Parts& p = *parts_;
  p.target = jw_outline_of(target);
  p.source = jw_outline_of(source);
  if (!p.target) return;
  const std::string_view text = *target;
  p.target_text = text;
  for (const char* at = text.data(), *end = text.data() + text.size();;) {
    const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!feed) break;
    const auto* f = static_cast<const char*>(feed);
    // The offset fits in 32 bits because `FlatOutline::read` has already refused longer texts. For
    // `a\nb\n` the list is 1, 3.
    p.target_feeds.push_back(static_cast<std::uint32_t>(f - text.data()));
    at = f + 1;
  }
  // The first line that begins with a space or tab gives one step of indentation: a first member
  // set in by four spaces makes the step four spaces. The carriage return is cut off so that an
  // empty line with CRLF counts as empty.
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) feed = text.size();
    std::string_view line = text.substr(begin, feed - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    begin = feed + 1;
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    std::size_t run = 0;
    while (run < line.size() && (line[run] == ' ' || line[run] == '\t')) ++run;
    p.indent = std::string(line.substr(0, run));
    break;
  }
  std::string_view trimmed = text;
  while (!trimmed.empty() && std::string_view(" \t\r\n").find(trimmed.front()) != std::string_view::npos)
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::string_view(" \t\r\n").find(trimmed.back()) != std::string_view::npos)
    trimmed.remove_suffix(1);
  // Line breaks around the document do not count: `{"a":1}` with a final newline is still a
  // one-line text, and new containers in it stay on one line.
  p.multi_line = trimmed.find('\n') != std::string_view::npos;
}

// Defaulted here, where `Parts` is complete, since a `unique_ptr` needs the complete type to
// delete it.
JsonSources::~JsonSources() = default;

namespace {

// Children of one outline's containers by index and by name (the last of a repeated name), with
// tables for large containers made as they are first asked.
class jw_Lookup {
 public:
  // `o` may be null. The three step methods return on `NO_NODE` before they touch it, so without
  // an outline only `NO_NODE` may be passed in.
  explicit jw_Lookup(const FlatOutline* o) : o_(o) {}

  // Gives the k-th child, or `NO_NODE` past the end. Siblings can only be reached by hopping, so a
  // large container is walked from the last place asked, or from its start for a small k; a jump
  // further than that builds a table of its children once.
  std::uint32_t child(std::uint32_t c, std::size_t k) {
    const FlatOutline::Node& node = o_->at(c);
    if (k >= node.count) return NO_NODE;
    if (node.count <= SMALL_CONTAINER) return walk(o_->first_child(c), k);
    // Items are mostly asked for in order: each container remembers where it was last asked.
    Recent& recent = recent_[c % RECENT_SLOTS];
    std::uint32_t found;
    // Slots are shared by index modulo 64, so containers 3 and 67 use the same one and the
    // container must be checked. Going backwards does not qualify, as hops only lead forward.
    if (recent.container == c && recent.index <= k && k - recent.index <= SMALL_CONTAINER) {
      found = walk(recent.node, k - recent.index);
    } else if (auto table = kids_.find(c); table != kids_.end()) {
      found = table->second[k];
    } else if (k <= SMALL_CONTAINER) {
      found = walk(o_->first_child(c), k);
    } else {
      found = kids_.try_emplace(c, o_->children(c)).first->second[k];
    }
    recent = {c, k, found};
    return found;
  }

  // Small containers are scanned to the end, because a later member of the same name replaces an
  // earlier hit.
  std::uint32_t last_named(std::uint32_t c, std::string_view name) {
    const FlatOutline::Node& node = o_->at(c);
    if (node.count <= SMALL_CONTAINER) {
      std::uint32_t last = NO_NODE;
      for (std::uint32_t at = o_->first_child(c), k = 0; k < node.count; ++k, at = o_->next_sibling(at))
        if (o_->name(at) == name) last = at;
      return last;
    }
    // The table is filled only when the entry is new. Its keys are views into the outline or its
    // text, both of which outlive this lookup.
    auto [found, added] = names_.try_emplace(c);
    if (added) {
      for (std::uint32_t at = o_->first_child(c), k = 0; k < node.count; ++k, at = o_->next_sibling(at))
        found->second[o_->name(at)] = at;
    }
    const auto hit = found->second.find(name);
    return hit == found->second.end() ? NO_NODE : hit->second;
  }

  // A JSON Pointer step by member name: at an array only a decimal index as written for one.
  std::uint32_t pointer_step(std::uint32_t c, std::string_view name) {
    if (c == NO_NODE) return NO_NODE;
    const Kind kind = o_->at(c).kind;
    if (kind == Kind::Object) return last_named(c, name);
    // `0` and `12` are indexes, while an empty name and `01` lead nowhere.
    if (kind != Kind::Array || name.empty() || (name.size() > 1 && name.front() == '0')) return NO_NODE;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (ec != std::errc() || end != name.data() + name.size()) return NO_NODE;
    return child(c, index);
  }

  // The step by member name that finds a member order: at an array any unsigned decimal, "+" allowed.
  std::uint32_t order_step(std::uint32_t c, std::string_view name) {
    if (c == NO_NODE) return NO_NODE;
    const Kind kind = o_->at(c).kind;
    if (kind == Kind::Object) return last_named(c, name);
    if (kind != Kind::Array) return NO_NODE;
    // Looser than `pointer_step`: `+3` finds item 3 and `007` finds item 7.
    if (!name.empty() && name.front() == '+') name.remove_prefix(1);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return NO_NODE;
    return child(c, index);
  }

  std::uint32_t index_step(std::uint32_t c, std::size_t k) {
    if (c == NO_NODE) return NO_NODE;
    const Kind kind = o_->at(c).kind;
    if (kind == Kind::Array) return child(c, k);
    // An item's position stands in for a member name where the outline has an object: item 2 looks
    // for the member "2".
    if (kind == Kind::Object) return last_named(c, std::to_string(k));
    return NO_NODE;
  }

 private:
  static constexpr std::size_t RECENT_SLOTS = 64;
  struct Recent {
    std::uint32_t container = NO_NODE;
    std::size_t index = 0;
    std::uint32_t node = NO_NODE;
  };

  std::uint32_t walk(std::uint32_t from, std::size_t steps) const {
    for (std::size_t j = 0; j < steps; ++j) from = o_->next_sibling(from);
    return from;
  }

  const FlatOutline* o_;
  std::array<Recent, RECENT_SLOTS> recent_{};
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> kids_;
  std::unordered_map<std::uint32_t, std::unordered_map<std::string_view, std::uint32_t>> names_;
};

// Where a value's path leads in the target and the source: for number spellings (by JSON
// Pointer), and in the source for member order.
struct jw_At {
  std::uint32_t target = NO_NODE;
  std::uint32_t source = NO_NODE;
  std::uint32_t order = NO_NODE;
};

// The whitespace used when a container is written on one line: `open` goes inside both brackets,
// the others after a colon and a comma. The defaults give `{"a": 1, "b": 2}`.
struct jw_InlineStyle {
  std::string open;
  std::string colon = " ";
  std::string comma = " ";
};

// One entry of a rebuilt container, in output order: a target child (its position among the
// container's children) or none for a new value, and the value written there. Entries are
// planned first and written straight into the output after.
struct jw_Entry {
  std::uint32_t child;
  const Node* value;
  std::string_view name;  // members only
  bool copied = false;    // an earlier member of a repeated name, kept as it is written
  bool inline_style = false;  // a new item written on one line like the last sample
};

// Buffers of one nesting level, kept between containers so rebuilding allocates little.
struct jw_Scratch {
  std::vector<std::uint32_t> kids;
  std::vector<jw_Entry> entries;
  // For each child, the offset where the text that stays with it ends, as `trailing_end` finds it.
  std::vector<std::size_t> ends;
  // For each child, its kept entry or `NO_NODE`; it holds only until new members are merged in.
  std::vector<std::uint32_t> entry_of;
};

class jw_JsonWriter {
 public:
  explicit jw_JsonWriter(const JsonSources::Parts& parts)
      : parts_(parts),
        target_(parts.target ? &*parts.target : nullptr),
        source_(parts.source ? &*parts.source : nullptr),
        text_(target_ ? target_->text() : std::string_view{}),
        target_lookup_(target_),
        source_lookup_(source_) {
    if (target_) {
      indent = parts.indent;
      multi_line = parts.multi_line;
    }
  }

  std::string indent = "  ";
  bool multi_line = true;

  // Node 0 is the root of an outline; a side without one starts, and stays, at `NO_NODE`.
  jw_At root() const { return {target_ ? 0u : NO_NODE, source_ ? 0u : NO_NODE, source_ ? 0u : NO_NODE}; }

  // Writes `v` in place of target node `i`. Equality is tested first, so an unchanged subtree
  // keeps its bytes with comments and spacing: a target `1.0` stays when the value is 1. A
  // container is rebuilt in place only if the value has the same kind; any other change is written
  // afresh.
  void render(std::uint32_t i, const Node& v, const jw_At& at, std::string& out, std::size_t depth) {
    if (node_equals(i, v)) {
      out += target_->span(i);
      return;
    }
    const std::string line_indent = line_indentation(target_->at(i).start);
    const Kind kind = target_->at(i).kind;
    // The marker is tested before the value's own kind, because such a value is written as a bare
    // number whatever the target holds.
    const bool fresh = value::marker_spelling(v) || (kind != Kind::Object && kind != Kind::Array) ||
                       (kind == Kind::Object ? !v.is_object() : !v.is_array());
    if (fresh) write_fresh(v, at, line_indent, out);
    else if (kind == Kind::Object) render_object(i, v, at, line_indent, out, depth);
    else render_array(i, v, at, line_indent, out, depth);
  }

  // Writes `v` without regard to the target's layout. `indentation` is that of the line on which
  // the value begins; the caller has already written it, so here it serves the closing bracket
  // and, one step deeper, the children. With no indentation and a step of two spaces, the array of
  // 1 becomes `[`, a line with two spaces and 1, and a line with `]`.
  void write_fresh(const Node& v, const jw_At& at, std::string_view indentation, std::string& out) {
    if (const auto spelling = value::marker_spelling(v)) {
      out += *spelling;
      return;
    }
    if (v.is_number()) {
      out += spell(v.as_number(), at);
      return;
    }
    // Empty containers go out in compact form, so no line break opens up between their brackets.
    const bool container = (v.is_array() || v.is_object()) && v.size() > 0;
    if (!container) {
      value::append_compact_json(out, v);
      return;
    }
    std::string deeper(indentation);
    deeper += indent;
    auto open = [&] {
      if (!multi_line) return;
      out += '\n';
      out += deeper;
    };
    if (v.is_array()) {
      out += '[';
      open();
      const auto items = v.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
          out += ',';
          open();
        }
        write_fresh(items[i], index_step(at, i), deeper, out);
      }
    } else {
      out += '{';
      open();
      bool first = true;
      for (const auto& [name, member] : v.fields()) {
        if (!first) {
          out += ',';
          open();
        }
        first = false;
        value::append_json_string(out, name);
        out += multi_line ? ": " : ":";
        write_fresh(member, name_step(at, name), deeper, out);
      }
    }
    if (multi_line) {
      out += '\n';
      out += indentation;
    }
    out += v.is_array() ? ']' : '}';
  }

 private:
  std::string_view slice(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }

  // Each buffer has its own allocation, so a reference held by an outer container stays valid
  // while deeper levels make this vector grow. Two containers being written at the same time must
  // not share a depth.
  jw_Scratch& scratch(std::size_t depth) {
    while (scratch_.size() <= depth) scratch_.push_back(std::make_unique<jw_Scratch>());
    return *scratch_[depth];
  }

  // The source is followed twice, since member order accepts array indexes that a JSON Pointer
  // does not.
  jw_At name_step(const jw_At& at, std::string_view name) {
    return {target_lookup_.pointer_step(at.target, name), source_lookup_.pointer_step(at.source, name),
            source_lookup_.order_step(at.order, name)};
  }

  jw_At index_step(const jw_At& at, std::size_t k) {
    // Once the path is lost on all three sides it stays lost, so deeper values skip the lookups.
    if (at.target == NO_NODE && at.source == NO_NODE && at.order == NO_NODE) return at;
    return {target_lookup_.index_step(at.target, k), source_lookup_.index_step(at.source, k),
            source_lookup_.index_step(at.order, k)};
  }

  // Picks the text for a number in order of nearness: the spelling at the same path in the target,
  // then in the source, then the plain text, and for large or long numbers a spelling found by
  // value. With `1.50` at the target's path and a value of 1.5, the result is `1.50`.
  std::string spell(const value::Number& n, const jw_At& at) const {
    const double d = n.as_f64();
    for (const auto& [outline, node] : {std::pair{target_, at.target}, std::pair{source_, at.source}}) {
      if (node == NO_NODE || outline->at(node).kind != Kind::Number) continue;
      const std::string_view spelling = outline->span(node);
      // A spelling is reused only if it reads as exactly this double, so a changed number does not
      // take the old text.
      if (auto read = jw_read_double(spelling); read && *read == d) return std::string(spelling);
    }
    std::string plain = value::json_number_text(n);
    // Returning here keeps the table of spellings from being built for ordinary numbers.
    if (std::abs(d) < SAFE_INTEGER_LIMIT && plain.size() < SHORT_NUMBER_TEXT) return plain;
    const auto& table = parts_.by_value();
    const std::uint64_t bits = jw_double_bits(d);
    const auto first = std::lower_bound(table.begin(), table.end(), bits,
                                        [](const jw_Spelled& s, std::uint64_t b) { return s.bits < b; });
    // The spelling is taken only if it is the sole one with these bits. With two or more nothing
    // tells which one is meant, and the plain text is used.
    if (first != table.end() && first->bits == bits && (first + 1 == table.end() || (first + 1)->bits != bits))
      return std::string(first->spelling);
    return plain;
  }

  std::string line_indentation(std::size_t at) const {
    const auto& feeds = parts_.target_feeds;
    // Finds the first line feed at or after the offset; the line begins just after the one before
    // it. With feeds at 1 and 8, offset 5 lies on the line that begins at 2. Before the first feed
    // the line begins at 0.
    const auto after = std::lower_bound(feeds.begin(), feeds.end(), static_cast<std::uint32_t>(at));
    const std::size_t begin = after == feeds.begin() ? 0 : *(after - 1) + 1;
    std::size_t end = begin;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return std::string(slice(begin, end));
  }

  // Decides whether the target's text can stand for `v`. Array order matters and member order does
  // not; of a repeated name only the last member counts.
  bool node_equals(std::uint32_t i, const Node& v) const {
    const FlatOutline& o = *target_;
    const FlatOutline::Node& node = o.at(i);
    if (const auto spelling = value::marker_spelling(v)) {
      if (node.kind != Kind::Number) return false;
      // A marked number is compared by canonical text and not as a double, so that two spellings
      // which round to the same double can still be told apart.
      return value::canonical_number(o.span(i)) == value::canonical_number(*spelling);
    }
    switch (node.kind) {
      case Kind::Number: return v.is_number() && o.number_value(i) == v.as_number().as_f64();
      case Kind::Null: return v.is_null();
      case Kind::True: return v.is_bool() && v.as_bool();
      case Kind::False: return v.is_bool() && !v.as_bool();
      case Kind::String: return v.is_string() && v.as_string() == o.string_value(i);
      case Kind::Array: {
        if (!v.is_array() || v.size() != node.count) return false;
        const auto items = v.items();
        std::uint32_t c = o.first_child(i);
        for (std::size_t k = 0; k < items.size(); ++k, c = o.next_sibling(c))
          if (!node_equals(c, items[k])) return false;
        return true;
      }
      case Kind::Object: break;
    }
    if (!v.is_object()) return false;
    if (node.count <= SMALL_CONTAINER) {
      // Counts names once: a target `{"a":1,"a":2}` has one distinct name and equals a value whose
      // only member is `a` with 2.
      std::size_t distinct = 0;
      for (std::uint32_t c = o.first_child(i), k = 0; k < node.count; ++k, c = o.next_sibling(c)) {
        const std::string_view name = o.name(c);
        bool later = false;
        for (std::uint32_t d = o.next_sibling(c), j = k + 1; j < node.count && !later; ++j, d = o.next_sibling(d))
          later = o.name(d) == name;
        if (later) continue;
        ++distinct;
        const Node* wanted = v.get(name);
        if (!wanted || !node_equals(c, *wanted)) return false;
      }
      // All target names were found in the value, so equal counts mean that the value has no
      // further member.
      return distinct == v.size();
    }
    // The same comparison through a map, because looking for a later repeat from each member would
    // grow with the square of the count.
    std::unordered_map<std::string_view, std::uint32_t> last;
    for (std::uint32_t c = o.first_child(i), k = 0; k < node.count; ++k, c = o.next_sibling(c)) last[o.name(c)] = c;
    if (last.size() != v.size()) return false;
    for (const auto& [name, member] : last) {
      const Node* wanted = v.get(name);
      if (!wanted || !node_equals(member, *wanted)) return false;
    }
    return true;
  }

  // The one-line counterpart of `write_fresh`: it takes its gaps from `style` and passes the same
  // style down to nested containers.
  void write_inline(const Node& v, const jw_At& at, const jw_InlineStyle& style, std::string& out) {
    if (const auto spelling = value::marker_spelling(v)) {
      out += *spelling;
      return;
    }
    if (v.is_number()) {
      out += spell(v.as_number(), at);
      return;
    }
    if (!(v.is_array() || v.is_object()) || v.size() == 0) {
      value::append_compact_json(out, v);
      return;
    }
    if (v.is_array()) {
      out += '[';
      out += style.open;
      const auto items = v.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
          out += ',';
          out += style.comma;
        }
        write_inline(items[i], index_step(at, i), style, out);
      }
      out += style.open;
      out += ']';
      return;
    }
    out += '{';
    out += style.open;
    bool first = true;
    for (const auto& [name, member] : v.fields()) {
      if (!first) {
        out += ',';
        out += style.comma;
      }
      first = false;
      value::append_json_string(out, name);
      out += ':';
      out += style.colon;
      write_inline(member, name_step(at, name), style, out);
    }
    out += style.open;
    out += '}';
  }

  // The gap after the first quote and colon found in the text, looked up once and kept. `{"a":1}`
  // gives no gap; a text without such a pair gives one space.
  const std::string& document_colon_gap() {
    if (!document_gap_) {
      const std::size_t found = text_.find("\":");
      document_gap_ = found == std::string_view::npos ? " " : found + 2 < text_.size() && text_[found + 2] == ' ' ? " " : "";
    }
    return *document_gap_;
  }

  // New members copy the gap of the container's first member.
  std::string colon_gap(std::span<const std::uint32_t> kids) {
    if (!kids.empty()) {
      const std::uint32_t first = kids.front();
      const std::string_view head = slice(target_->at(first).key_start, target_->at(first).start);
      const std::size_t colon = head.rfind(':');
      const std::string_view gap = colon == std::string_view::npos ? std::string_view{} : head.substr(colon + 1);
      // A gap with a line break or a slash is not copied, since a comment in it would be repeated
      // before each new value.
      if (gap.find('\n') == std::string_view::npos && gap.find('/') == std::string_view::npos) return std::string(gap);
    }
    return document_colon_gap();
  }

  // Plans the members first and writes them after: target members that the value still has keep
  // their order, dropped ones get no entry, and new ones are placed by the source's order.
  // `assemble` then writes the plan and brings along the text around the kept members.
  void render_object(std::uint32_t i, const Node& v, const jw_At& at, const std::string& line_indent,
                     std::string& out, std::size_t depth) {
    const FlatOutline& o = *target_;
    jw_Scratch& s = scratch(depth);
    s.entries.clear();
    s.kids = o.children(i);
    const std::vector<std::uint32_t>& kids = s.kids;
    const std::size_t n = kids.size();
    // Each name's last child; of a repeated name the earlier children are copied as they are.
    std::unordered_map<std::string_view, std::uint32_t> last_map;
    const bool large = n > SMALL_CONTAINER;
    if (large)
      for (std::uint32_t u = 0; u < n; ++u) last_map[o.name(kids[u])] = u;
    // Gives a position among `kids`, not a node index; `NO_NODE` means that the target has no such
    // member.
    auto last_of = [&](std::string_view name) -> std::uint32_t {
      if (large) {
        const auto found = last_map.find(name);
        return found == last_map.end() ? NO_NODE : found->second;
      }
      std::uint32_t last = NO_NODE;
      for (std::uint32_t u = 0; u < n; ++u)
        if (o.name(kids[u]) == name) last = u;
      return last;
    };
    s.entry_of.assign(n, NO_NODE);
    for (std::uint32_t u = 0; u < n; ++u) {
      const std::string_view name = o.name(kids[u]);
      const Node* member = v.get(name);
      if (!member) continue;
      s.entry_of[u] = static_cast<std::uint32_t>(s.entries.size());
      // Earlier members of a repeated name are marked as copied, so only the last one receives the
      // new value.
      s.entries.push_back({u, member, name, last_of(name) != u});
    }
    const std::size_t kept = s.entries.size();

    // New members go into the gaps between kept entries (gap g comes before kept entry g), after
    // the members the source puts before them.
    struct NewMember {
      std::size_t gap;
      const Node* value;
      std::string_view name;
    };
    std::vector<NewMember> added;
    std::vector<std::string_view> source_names;
    std::vector<std::uint32_t> before_anchor, after_anchor;  // per source position: an entry, or none
    std::unordered_map<std::string_view, std::size_t> first_in_source;
    bool source_ready = false;
    // Runs only when the first new member turns up, as an object that gains none needs no source
    // order.
    auto prepare_source = [&] {
      source_ready = true;
      if (at.order == NO_NODE || source_->at(at.order).kind != Kind::Object) return;
      for (std::uint32_t c = source_->first_child(at.order), k = 0; k < source_->at(at.order).count;
           ++k, c = source_->next_sibling(c))
        source_names.push_back(source_->name(c));
      const std::size_t count = source_names.size();
      // For each source member, the kept entry of the same name. Members that the target lacks or
      // the value dropped cannot serve as anchors.
      std::vector<std::uint32_t> anchor(count, NO_NODE);
      for (std::size_t b = 0; b < count; ++b) {
        const std::uint32_t u = last_of(source_names[b]);
        if (u != NO_NODE && s.entry_of[u] != NO_NODE) anchor[b] = s.entry_of[u];
      }
      before_anchor.assign(count, NO_NODE);
      after_anchor.assign(count, NO_NODE);
      std::uint32_t seen = NO_NODE;
      for (std::size_t a = 0; a < count; ++a) {
        // Stored before `seen` moves on, so a member does not become its own anchor.
        before_anchor[a] = seen;
        if (anchor[a] != NO_NODE) seen = anchor[a];
      }
      seen = NO_NODE;
      for (std::size_t a = count; a-- > 0;) {
        after_anchor[a] = seen;
        if (anchor[a] != NO_NODE) seen = anchor[a];
      }
      // Filled from the back so that the first place of a repeated name remains, as `std::find`
      // gives for small sources.
      if (count > SMALL_CONTAINER)
        for (std::size_t a = count; a-- > 0;) first_in_source[source_names[a]] = a;
    };
    for (const auto& [name, member] : v.fields()) {
      if (last_of(name) != NO_NODE) continue;
      if (!source_ready) prepare_source();
      // A member that the source does not know, or that has no anchor there, goes to the end.
      std::size_t gap = kept;
      std::size_t a = source_names.size();
      if (source_names.size() > SMALL_CONTAINER) {
        if (const auto found = first_in_source.find(name); found != first_in_source.end()) a = found->second;
      } else {
        a = static_cast<std::size_t>(std::find(source_names.begin(), source_names.end(), name) - source_names.begin());
      }
      if (a < source_names.size()) {
        // With source order a, x, b and a and b kept as entries 0 and 1, x has anchor 0 before it
        // and goes into gap 1, between the two. Only without an earlier anchor does the later one
        // decide.
        if (before_anchor[a] != NO_NODE) gap = before_anchor[a] + 1;
        else if (after_anchor[a] != NO_NODE) gap = after_anchor[a];
      }
      added.push_back({gap, &member, name});
    }
    std::string gap_text;
    if (!added.empty()) {
      gap_text = colon_gap(kids);
      // Stable, so new members that share a gap keep the order of the value's fields.
      std::stable_sort(added.begin(), added.end(), [](const NewMember& x, const NewMember& y) { return x.gap < y.gap; });
      std::vector<jw_Entry> ordered;
      ordered.reserve(kept + added.size());
      std::size_t next = 0;
      // Runs to `kept` inclusive, because the last gap lies after the last kept entry.
      for (std::size_t g = 0; g <= kept; ++g) {
        for (; next < added.size() && added[next].gap == g; ++next)
          ordered.push_back({NO_NODE, added[next].value, added[next].name});
        if (g < kept) ordered.push_back(s.entries[g]);
      }
      // From here on the positions in `entry_of` no longer match the entries; nothing below reads
      // them.
      s.entries = std::move(ordered);
    }
    const std::string child_indent = line_indent + indent;
    assemble(i, line_indent, s, out, [&](const jw_Entry& entry) {
      if (entry.child == NO_NODE) {
        value::append_json_string(out, entry.name);
        out += ':';
        out += gap_text;
        write_fresh(*entry.value, name_step(at, entry.name), child_indent, out);
        return;
      }
      const std::uint32_t child = kids[entry.child];
      if (entry.copied) {
        out += slice(o.at(child).key_start, o.at(child).end);
        return;
      }
      // Copies the name, the colon and any comment between them as written; only the value is
      // rendered again.
      out += slice(o.at(child).key_start, o.at(child).start);
      render(child, *entry.value, name_step(at, entry.name), out, depth + 1);
    });
  }

  // The entries follow the new value's items one to one; each is tied to an old item or written as
  // new. Equal lengths pair by position, so a change in place keeps the surroundings of its item.
  // Otherwise the content decides, and old items without a partner are dropped.
  void render_array(std::uint32_t i, const Node& v, const jw_At& at, const std::string& line_indent,
                    std::string& out, std::size_t depth) {
    const FlatOutline& o = *target_;
    jw_Scratch& s = scratch(depth);
    s.entries.clear();
    s.kids = o.children(i);
    const std::vector<std::uint32_t>& kids = s.kids;
    const std::string child_indent = line_indent + indent;
    const auto items = v.items();
    const std::size_t n = kids.size(), m = items.size();
    s.entries.reserve(m);
    // Dividing first keeps the product from overflowing. With n = 1000 and m = 4000 the division
    // still allows it, but 1001 * 4001 = 4005001 cells exceed the limit. This must agree with the
    // test in `pair_items`.
    const bool by_position = n == m || (n != 0 && (m > PAIRING_CELL_LIMIT / n || (n + 1) * (m + 1) > PAIRING_CELL_LIMIT));
    if (by_position) {
      for (std::size_t k = 0; k < m; ++k) s.entries.push_back({k < n ? static_cast<std::uint32_t>(k) : NO_NODE, &items[k], {}});
    } else {
      for (std::size_t k = 0; k < m; ++k) s.entries.push_back({NO_NODE, &items[k], {}});
      std::vector<std::uint64_t> old_prints, new_prints;
      old_prints.reserve(n);
      for (const std::uint32_t child : kids) old_prints.push_back(jw_fingerprint_node(o, child));
      new_prints.reserve(m);
      for (const Node& item : items) new_prints.push_back(fingerprint_value(item));
      // Items left without a pair keep `NO_NODE` and are written as new.
      for (const auto& [old_index, new_index] : pair_items(old_prints, new_prints))
        s.entries[new_index].child = static_cast<std::uint32_t>(old_index);
    }
    // The last container item of each kind with children, and whether any such item spans lines.
    struct Sample {
      bool known = false;
      std::uint32_t node = NO_NODE;
      bool spans_lines = false;
    };
    Sample samples[2];  // objects, arrays
    // Looks through the old items once for each kind and only when a new container item needs a
    // pattern.
    auto sample_of = [&](bool object) -> const Sample& {
      Sample& sample = samples[object ? 0 : 1];
      if (sample.known) return sample;
      sample.known = true;
      const Kind kind = object ? Kind::Object : Kind::Array;
      for (const std::uint32_t child : kids) {
        if (o.at(child).kind != kind || o.at(child).count == 0) continue;
        sample.node = child;
        if (o.span(child).find('\n') != std::string_view::npos) sample.spans_lines = true;
      }
      return sample;
    };
    std::size_t k = 0;
    assemble(i, line_indent, s, out, [&](const jw_Entry& entry) {
      // Counts on for every entry, old or new, so the path uses the item's position in the new
      // value.
      const jw_At item_at = index_step(at, k++);
      const Node& item = *entry.value;
      if (entry.child != NO_NODE) {
        render(kids[entry.child], item, item_at, out, depth + 1);
        return;
      }
      const Sample* sample = item.is_object() || item.is_array() ? &sample_of(item.is_object()) : nullptr;
      // Without a one-line pattern of the same kind the item is laid out afresh; one sample that
      // spans lines is enough to rule out the inline form.
      if (!sample || sample->node == NO_NODE || sample->spans_lines) {
        write_fresh(item, item_at, child_indent, out);
        return;
      }
      const std::uint32_t sn = sample->node;
      jw_InlineStyle style;
      const std::uint32_t g0 = o.first_child(sn);
      // From `{ "a": 1, "b": 2 }` this takes one space inside the brackets, one after the colon
      // and one after the comma. Where a comment stands in such a gap, the default remains.
      const std::string_view open = slice(o.at(sn).start + 1, o.at(g0).key_start);
      if (jw_only_whitespace(open)) style.open = std::string(open);
      if (o.at(g0).name != NO_NODE) {
        const std::string_view head = slice(o.at(g0).key_start, o.at(g0).start);
        const std::size_t colon = head.rfind(':');
        const std::string_view after = colon == std::string_view::npos ? std::string_view{} : head.substr(colon + 1);
        if (colon != std::string_view::npos && jw_only_whitespace(after)) style.colon = std::string(after);
      }
      // The gap after a comma can only be measured between two children.
      if (o.at(sn).count >= 2 && o.has_comma(g0)) {
        const std::string_view comma = slice(o.at(g0).separator + 1, o.at(o.next_sibling(g0)).key_start);
        if (jw_only_whitespace(comma)) style.comma = std::string(comma);
      }
      write_inline(item, item_at, style, out);
    });
  }

  // Finds how far the text after child `u` still belongs to it, so that a remark at the end of its
  // line moves or disappears with it. In `1, // one` the comment goes with the 1, and the result
  // lies just before the line break.
  std::size_t trailing_end(std::uint32_t c, std::span<const std::uint32_t> kids, std::size_t u) const {
    const FlatOutline& o = *target_;
    const std::uint32_t child = kids[u];
    const std::size_t from = o.has_comma(child) ? o.at(child).separator + 1 : o.at(child).end;
    // The scan stops at the next child or at the closing bracket.
    const std::size_t limit = u + 1 < kids.size() ? o.at(kids[u + 1]).key_start : o.at(c).end - 1;
    std::size_t candidate = from;
    std::size_t at = from;
    while (at < limit) {
      const char ch = text_[at];
      if (ch == ' ' || ch == '\t') {
        ++at;
        continue;
      }
      // The line ends here, so block comments passed on the way belong to this child.
      if (ch == '\r' || ch == '\n') return candidate;
      if (ch == '/' && at + 1 < limit && text_[at + 1] == '/') {
        for (std::size_t e = at; e < limit; ++e)
          if (text_[e] == '\r' || text_[e] == '\n') return e;
        return from;
      }
      if (ch == '/' && at + 1 < limit && text_[at + 1] == '*') {
        const std::size_t close = text_.substr(0, limit).find("*/", at + 2);
        if (close == std::string_view::npos) return from;
        // A block comment that runs over several lines is left to what follows it.
        if (slice(at, close).find('\n') != std::string_view::npos) return candidate;
        at = candidate = close + 2;
        continue;
      }
      return from;
    }
    return from;
  }

  // Writes the container with its planned entries; `write` writes an entry's text where it goes.
  template <typename Write>
  void assemble(std::uint32_t c, const std::string& line_indent, jw_Scratch& s, std::string& out, Write&& write) {
    // Each old child owns the text from the previous child's end to its own, which lets children
    // be left out or new ones put between without touching the rest.
    const FlatOutline& o = *target_;
    const std::vector<std::uint32_t>& kids = s.kids;
    const std::size_t inner_start = o.at(c).start + 1;
    const std::size_t close = o.at(c).end - 1;
    s.ends.resize(kids.size());
    for (std::size_t u = 0; u < kids.size(); ++u) s.ends[u] = trailing_end(c, kids, u);
    // What stands between the last old child and the closing bracket is kept even if that child is
    // dropped.
    std::string tail(slice(kids.empty() ? inner_start : s.ends.back(), close));
    std::string separator;
    if (!kids.empty()) {
      const std::uint32_t lastc = kids.back();
      // The gap before the last old child is the pattern for new entries: a line break with its
      // indentation if it has one, a single space for `[1, 2]`, nothing for `[1,2]`.
      const std::size_t region = kids.size() == 1 ? inner_start : o.at(kids[kids.size() - 2]).separator + 1;
      const std::string_view leading = slice(region, o.at(lastc).key_start);
      const std::size_t feed = leading.rfind('\n');
      if (feed != std::string_view::npos) {
        std::size_t e = feed + 1;
        while (e < leading.size() && (leading[e] == ' ' || leading[e] == '\t')) ++e;
        separator = "\n" + std::string(leading.substr(feed + 1, e - feed - 1));
      } else if (!leading.empty()) {
        separator = " ";
      }
    } else if (multi_line) {
      separator = "\n" + line_indent + indent;
      // Puts the closing bracket on its own line once the container, until now empty, gets
      // entries. A tail that holds a comment is kept as it is.
      if (jw_only_whitespace(tail)) tail = "\n" + line_indent;
    }
    const bool trailing_comma = o.trailing_comma(c);
    out += text_[o.at(c).start];
    // A line comment kept after a member runs to the end of its line: what follows starts on a new one.
    bool after_line_comment = false;
    // The entries stay put while written: nested containers use the buffers of deeper levels.
    const std::size_t count = s.entries.size();
    for (std::size_t k = 0; k < count; ++k) {
      // Commas are set anew from the entry's place in the output, and the last entry gets one only
      // if the target had a trailing comma.
      const bool comma = k + 1 < count || trailing_comma;
      const jw_Entry& entry = s.entries[k];
      if (entry.child == NO_NODE) {
        // Without a line break here the new entry would become part of the comment before it.
        if (after_line_comment && separator.find('\n') == std::string::npos) {
          out += '\n';
          out += line_indent;
          out += indent;
        } else {
          out += separator;
        }
        write(entry);
        if (comma) out += ',';
        after_line_comment = false;
        continue;
      }
      const std::size_t u = entry.child;
      const std::uint32_t ch = kids[u];
      // Starts at the end of the previous old child even if that one was dropped, so its text does
      // not come back in.
      out += slice(u == 0 ? inner_start : s.ends[u - 1], o.at(ch).key_start);
      write(entry);
      const std::size_t value_end = o.at(ch).end;
      // Keeps what stood between the value and its comma, such as a comment, but not the comma
      // itself.
      if (o.has_comma(ch)) out += slice(value_end, o.at(ch).separator);
      if (comma) out += ',';
      const std::string_view trailing = slice(o.has_comma(ch) ? o.at(ch).separator + 1 : value_end, s.ends[u]);
      out += trailing;
      after_line_comment = trailing.find("//") != std::string_view::npos;
    }
    // Otherwise the closing bracket would fall into the line comment.
    if (after_line_comment && !tail.starts_with('\n') && !tail.starts_with('\r')) tail.insert(0, "\n" + line_indent);
    // With all entries gone, a tail of mere whitespace is removed and `[]` or `{}` remains; a
    // comment in it stays.
    if (count == 0 && !kids.empty()) {
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
      if (jw_only_whitespace(tail)) tail.clear();
    }
    out += tail;
    out += text_[close];
  }

  const JsonSources::Parts& parts_;
  const FlatOutline* target_;
  const FlatOutline* source_;
  std::string_view text_;
  jw_Lookup target_lookup_;
  jw_Lookup source_lookup_;
  std::vector<std::unique_ptr<jw_Scratch>> scratch_;
  std::optional<std::string> document_gap_;
};

}  // namespace

// SipHash with one round for each 8-byte word and three at the end. Both sides of the pairing use
// it, so a change here affects them alike.
std::uint64_t siphash13(std::string_view bytes) noexcept {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = jw_rotl(v1, 13);
    v1 ^= v0;
    v0 = jw_rotl(v0, 32);
    v2 += v3;
    v3 = jw_rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = jw_rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = jw_rotl(v1, 17);
    v1 ^= v2;
    v2 = jw_rotl(v2, 32);
  };
  // Of 20 bytes, 16 go in as two whole words and 4 are left for the last one.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Builds the word with its first byte lowest. The cast to `unsigned char` keeps bytes above
    // 0x7f from spreading their sign into the higher bits.
    for (int b = 7; b >= 0; --b) m = m << 8 | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // At most 7 bytes are left over, so the top byte is free for the length modulo 256.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t fingerprint_value(const Node& v) {
  std::string bytes;
  jw_hash_value(v, bytes);
  return siphash13(bytes);
}

// Gives pairs of old and new positions, ascending on both sides, with no position used twice. Old
// A B C against new A X C D: A and C are anchors, B and X pair by position between them, and D
// stays without a partner. The result is (0,0), (1,1), (2,2).
std::vector<std::pair<std::size_t, std::size_t>> pair_items(std::span<const std::uint64_t> old_items,
                                                            std::span<const std::uint64_t> new_items) {
  const std::size_t n = old_items.size(), m = new_items.size();
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  const bool too_large = n != 0 && (m > PAIRING_CELL_LIMIT / n || (n + 1) * (m + 1) > PAIRING_CELL_LIMIT);
  if (n == m || too_large) {
    for (std::size_t i = 0; i < std::min(n, m); ++i) pairs.emplace_back(i, i);
    return pairs;
  }
  const std::size_t width = m + 1;
  // Cell (i, j) holds the length of the longest common sequence from old item i and new item j to
  // the ends. The extra row and column stay zero, and filling runs backwards because each cell
  // needs its later neighbours.
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      table[i * width + j] = old_items[i] == new_items[j] ? table[(i + 1) * width + j + 1] + 1
                                                          : std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
  std::vector<std::pair<std::size_t, std::size_t>> anchors;
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    if (old_items[i] == new_items[j]) {
      anchors.emplace_back(i, j);
      ++i, ++j;
    } else if (table[(i + 1) * width + j] < table[i * width + j + 1]) {
      ++j;
    } else {
      // On a tie the old item is passed over first, which keeps the choice of anchors the same
      // from run to run.
      ++i;
    }
  }
  std::size_t oi = 0, nj = 0;
  // Pairs the items between two anchors by position; what the longer side has beyond that stays
  // unpaired.
  auto gap = [&](std::size_t old_end, std::size_t new_end) {
    for (std::size_t k = 0; oi + k < old_end && nj + k < new_end; ++k) pairs.emplace_back(oi + k, nj + k);
  };
  for (const auto& [ai, aj] : anchors) {
    gap(ai, aj);
    pairs.emplace_back(ai, aj);
    oi = ai + 1;
    nj = aj + 1;
  }
  gap(n, m);
  return pairs;
}


std::string write_json(const Node& v, const JsonSources& sources) {
  const JsonSources::Parts& parts = sources.parts();
  // A writer for each call, since its lookups and buffers change as it works, while `sources` can
  // be shared.
  jw_JsonWriter writer(parts);
  std::string out;
  if (!parts.target) {
    writer.write_fresh(v, writer.root(), "", out);
    out += '\n';
    return out;
  }
  const std::string_view text = parts.target_text;
  const FlatOutline& outline = *parts.target;
  out.reserve(text.size() + text.size() / 16);
  // Everything before and after the root, such as a mark, comments and the final newline, is
  // copied unchanged.
  out += text.substr(0, outline.at(0).start);
  writer.render(0, v, writer.root(), out, 0);
  out += text.substr(outline.at(0).end);
  return out;
}

// Outlines the texts for this one call; for several writes against the same texts, make a
// `JsonSources` once and pass it.
std::string write_json(const Node& v, std::optional<std::string_view> target, std::optional<std::string_view> source) {
  const JsonSources sources(target, source);
  return write_json(v, sources);
}

}  // namespace quorvel::comparison::structured_write
