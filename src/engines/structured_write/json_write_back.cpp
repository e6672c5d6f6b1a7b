#include "engines/structured_write/json_write_back.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/value/exact_number_marker.hpp"
#include "base/value/json_writer.hpp"
#include "base/value/number_text.hpp"
#include "base/value/paths.hpp"
#include "formats/json/outline.hpp"

namespace quorvel::comparison::structured_write {

namespace {

namespace syntax = json::syntax;
using value::Node;

// Pairing by common order only while its table stays this small (cells of 4 bytes).
constexpr std::uint64_t PAIRING_CELL_LIMIT = 4'000'000;
constexpr double SAFE_INTEGER_LIMIT = 9007199254740992.0;  // 2^53
constexpr std::size_t SHORT_NUMBER_TEXT = 18;

std::uint64_t jw_rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

std::optional<double> jw_read_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  // Beyond the double range the spelling names no double this writer can compare.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return d;
}

std::uint64_t jw_double_bits(double d) noexcept { return std::bit_cast<std::uint64_t>(d); }

void jw_feed_u64(std::string& bytes, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xff);
}

void jw_feed_code(std::string& bytes, char c) {
  bytes += c;
  bytes.append(3, '\0');
}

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
      bytes += '\xff';
  }
}

void jw_hash_node(const syntax::Node& node, std::string& bytes) {
  if (const syntax::Scalar* scalar = node.scalar()) {
    if (const value::Number* n = scalar->value.if_number()) {
      jw_feed_u64(bytes, jw_double_bits(n->as_f64()));
      return;
    }
    value::append_compact_json(bytes, scalar->value);
    bytes += '\xff';
    return;
  }
  const syntax::Container& c = *node.container();
  if (c.kind == syntax::Container::Kind::Array) {
    jw_feed_code(bytes, 'a');
    for (const auto& child : c.children) jw_hash_node(child.node, bytes);
    return;
  }
  jw_feed_code(bytes, 'o');
  std::map<std::string_view, const syntax::Node*> last;
  for (const auto& child : c.children) last[*child.name] = &child.node;
  for (const auto& [name, member] : last) {
    bytes += name;
    bytes += '\xff';
    jw_hash_node(*member, bytes);
  }
}

std::uint64_t jw_fingerprint_node(const syntax::Node& node) {
  std::string bytes;
  jw_hash_node(node, bytes);
  return siphash13(bytes);
}

struct jw_NumberSpellings {
  std::unordered_map<std::string, std::string> target_paths;
  std::unordered_map<std::string, std::string> source_paths;
  std::unordered_map<std::uint64_t, std::vector<std::string>> by_value;

  void collect(const syntax::Node& node, std::string_view text, const std::string& path,
               std::unordered_map<std::string, std::string>& table) {
    if (const syntax::Scalar* scalar = node.scalar()) {
      const value::Number* n = scalar->value.if_number();
      if (!n) return;
      std::string spelling(text.substr(scalar->start, scalar->end - scalar->start));
      auto& known = by_value[jw_double_bits(n->as_f64())];
      if (std::find(known.begin(), known.end(), spelling) == known.end()) known.push_back(spelling);
      table[path] = std::move(spelling);
      return;
    }
    const syntax::Container& c = *node.container();
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      const auto& child = c.children[i];
      collect(child.node, text, value::pointer_step(path, child.name ? *child.name : std::to_string(i)), table);
    }
  }

  std::string spell(const value::Number& n, const std::string& path) const {
    const double d = n.as_f64();
    for (const auto* table : {&target_paths, &source_paths}) {
      if (auto found = table->find(path); found != table->end()) {
        if (auto read = jw_read_double(found->second); read && *read == d) return found->second;
      }
    }
    std::string plain = value::json_number_text(n);
    if (std::abs(d) < SAFE_INTEGER_LIMIT && plain.size() < SHORT_NUMBER_TEXT) return plain;
    if (auto found = by_value.find(jw_double_bits(d)); found != by_value.end() && found->second.size() == 1)
      return found->second.front();
    return plain;
  }
};

struct jw_InlineStyle {
  std::string open;
  std::string colon = " ";
  std::string comma = " ";
};

bool jw_only_whitespace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool jw_scalar_equals(const value::Value& scalar, const Node& v) {
  if (scalar.is_number() && v.is_number()) return scalar.as_number().as_f64() == v.as_number().as_f64();
  if (scalar.is_null()) return v.is_null();
  if (scalar.is_bool()) return v.is_bool() && v.as_bool() == scalar.as_bool();
  if (scalar.is_string()) return v.is_string() && v.as_string() == scalar.as_string();
  return false;
}

bool jw_node_equals(const syntax::Node& node, const Node& v, std::string_view text) {
  if (const auto spelling = value::marker_spelling(v)) {
    const syntax::Scalar* scalar = node.scalar();
    if (!scalar || !scalar->value.is_number()) return false;
    return value::canonical_number(text.substr(scalar->start, scalar->end - scalar->start)) ==
           value::canonical_number(*spelling);
  }
  if (const syntax::Scalar* scalar = node.scalar()) return jw_scalar_equals(scalar->value, v);
  const syntax::Container& c = *node.container();
  if (c.kind == syntax::Container::Kind::Array) {
    if (!v.is_array() || v.size() != c.children.size()) return false;
    const auto items = v.items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!jw_node_equals(c.children[i].node, items[i], text)) return false;
    return true;
  }
  if (!v.is_object()) return false;
  std::unordered_map<std::string_view, const syntax::Node*> last;
  for (const auto& child : c.children) last[*child.name] = &child.node;
  if (last.size() != v.size()) return false;
  for (const auto& [name, member] : last) {
    const Node* wanted = v.get(name);
    if (!wanted || !jw_node_equals(*member, *wanted, text)) return false;
  }
  return true;
}

class jw_JsonWriter {
 public:
  jw_JsonWriter(std::string_view text, jw_NumberSpellings spellings, const syntax::Node* source)
      : text_(text), spellings_(std::move(spellings)), source_(source) {}

  std::string indent = "  ";
  bool multi_line = true;

  std::string render(const syntax::Node& node, const Node& v, const std::string& path) {
    if (jw_node_equals(node, v, text_)) return std::string(slice(node.start(), node.end()));
    const std::string line_indent = line_indentation(node.start());
    const syntax::Container* c = node.container();
    const bool fresh = value::marker_spelling(v) || !c ||
                       (c->kind == syntax::Container::Kind::Object ? !v.is_object() : !v.is_array());
    if (fresh) {
      std::string out;
      write_fresh(v, path, line_indent, out);
      return out;
    }
    return c->kind == syntax::Container::Kind::Object ? render_object(*c, v, path, line_indent)
                                                      : render_array(*c, v, path, line_indent);
  }

  void write_fresh(const Node& v, const std::string& path, const std::string& indentation, std::string& out) {
    if (const auto spelling = value::marker_spelling(v)) {
      out += *spelling;
      return;
    }
    if (v.is_number()) {
      out += spellings_.spell(v.as_number(), path);
      return;
    }
    const bool container = (v.is_array() || v.is_object()) && v.size() > 0;
    if (!container) {
      value::append_compact_json(out, v);
      return;
    }
    const std::string deeper = indentation + indent;
    const std::string open = multi_line ? "\n" + deeper : "";
    const std::string close = multi_line ? "\n" + indentation : "";
    if (v.is_array()) {
      out += '[';
      out += open;
      const auto items = v.items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
          out += ',';
          out += open;
        }
        write_fresh(items[i], value::pointer_step(path, std::to_string(i)), deeper, out);
      }
      out += close;
      out += ']';
      return;
    }
    out += '{';
    out += open;
    bool first = true;
    for (const auto& [name, member] : v.fields()) {
      if (!first) {
        out += ',';
        out += open;
      }
      first = false;
      value::append_json_string(out, name);
      out += multi_line ? ": " : ":";
      write_fresh(member, value::pointer_step(path, name), deeper, out);
    }
    out += close;
    out += '}';
  }

 private:
  using Entry = std::pair<std::optional<std::size_t>, std::string>;

  std::string_view slice(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }

  std::string line_indentation(std::size_t at) const {
    const std::size_t feed = at == 0 ? std::string_view::npos : text_.rfind('\n', at - 1);
    std::size_t begin = feed == std::string_view::npos ? 0 : feed + 1;
    std::size_t end = begin;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    return std::string(slice(begin, end));
  }

  void write_inline(const Node& v, const std::string& path, const jw_InlineStyle& style, std::string& out) {
    if (const auto spelling = value::marker_spelling(v)) {
      out += *spelling;
      return;
    }
    if (v.is_number()) {
      out += spellings_.spell(v.as_number(), path);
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
        write_inline(items[i], value::pointer_step(path, std::to_string(i)), style, out);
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
      write_inline(member, value::pointer_step(path, name), style, out);
    }
    out += style.open;
    out += '}';
  }

  const syntax::Node* source_at(const std::string& path) const {
    if (!source_) return nullptr;
    const syntax::Node* at = source_;
    if (path.empty()) return at;
    std::string_view rest(path);
    rest.remove_prefix(1);
    while (true) {
      const std::size_t slash = rest.find('/');
      std::string piece;
      const std::string_view raw = rest.substr(0, slash);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '~' && i + 1 < raw.size() && raw[i + 1] == '1') piece += '/', ++i;
        else piece += raw[i];
      }
      std::string token;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '~' && i + 1 < piece.size() && piece[i + 1] == '0') token += '~', ++i;
        else token += piece[i];
      }
      const syntax::Container* c = at->container();
      if (!c) return nullptr;
      const syntax::Node* next = nullptr;
      if (c->kind == syntax::Container::Kind::Object) {
        for (const auto& child : c->children)
          if (*child.name == token) next = &child.node;
      } else {
        std::string_view digits = token;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::size_t index = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
        if (index < c->children.size()) next = &c->children[index].node;
      }
      if (!next) return nullptr;
      at = next;
      if (slash == std::string_view::npos) return at;
      rest.remove_prefix(slash + 1);
    }
  }

  std::string colon_gap(const syntax::Container& c) const {
    if (!c.children.empty()) {
      const auto& first = c.children.front();
      const std::string_view head = slice(first.start, first.node.start());
      const std::size_t colon = head.rfind(':');
      const std::string_view gap = colon == std::string_view::npos ? std::string_view{} : head.substr(colon + 1);
      if (gap.find('\n') == std::string_view::npos && gap.find('/') == std::string_view::npos) return std::string(gap);
    }
    const std::size_t found = text_.find("\":");
    if (found == std::string_view::npos) return " ";
    return found + 2 < text_.size() && text_[found + 2] == ' ' ? " " : "";
  }

  std::string render_object(const syntax::Container& c, const Node& v, const std::string& path,
                            const std::string& line_indent) {
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < c.children.size(); ++i) last[*c.children[i].name] = i;
    const std::string child_indent = line_indent + indent;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < c.children.size(); ++i) {
      const auto& child = c.children[i];
      const Node* member = v.get(*child.name);
      if (!member) continue;
      if (last[*child.name] == i) {
        std::string text(slice(child.start, child.node.start()));
        text += render(child.node, *member, value::pointer_step(path, *child.name));
        entries.emplace_back(i, std::move(text));
      } else {
        entries.emplace_back(i, std::string(slice(child.start, child.node.end())));
      }
    }
    const std::string gap = colon_gap(c);
    std::vector<std::string_view> source_names;
    if (const syntax::Node* s = source_at(path); s && s->container() &&
                                                 s->container()->kind == syntax::Container::Kind::Object) {
      for (const auto& child : s->container()->children) source_names.push_back(*child.name);
    }
    auto entry_of_child = [&](std::size_t child) -> std::optional<std::size_t> {
      for (std::size_t k = 0; k < entries.size(); ++k)
        if (entries[k].first == child) return k;
      return std::nullopt;
    };
    auto anchored_entry = [&](std::string_view name) -> std::optional<std::size_t> {
      if (auto found = last.find(name); found != last.end()) return entry_of_child(found->second);
      return std::nullopt;
    };
    for (const auto& [name, member] : v.fields()) {
      if (last.contains(name)) continue;
      std::string text = value::json_string(name);
      text += ':';
      text += gap;
      write_fresh(member, value::pointer_step(path, name), child_indent, text);
      std::optional<std::size_t> place;
      const auto in_source = std::find(source_names.begin(), source_names.end(), name);
      if (in_source != source_names.end()) {
        for (auto before = in_source; before != source_names.begin() && !place;) {
          --before;
          if (auto anchor = anchored_entry(*before)) {
            // After the anchor and the new members placed after it already, keeping the value's order.
            std::size_t at = *anchor + 1;
            while (at < entries.size() && !entries[at].first) ++at;
            place = at;
          }
        }
        for (auto after = in_source + 1; after != source_names.end() && !place; ++after)
          if (auto anchor = anchored_entry(*after)) place = *anchor;
      }
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place.value_or(entries.size())),
                     Entry{std::nullopt, std::move(text)});
    }
    return assemble(c, line_indent, entries);
  }

  std::string render_array(const syntax::Container& c, const Node& v, const std::string& path,
                           const std::string& line_indent) {
    const std::string child_indent = line_indent + indent;
    std::vector<std::uint64_t> old_prints, new_prints;
    old_prints.reserve(c.children.size());
    for (const auto& child : c.children) old_prints.push_back(jw_fingerprint_node(child.node));
    const auto items = v.items();
    new_prints.reserve(items.size());
    for (const Node& item : items) new_prints.push_back(fingerprint_value(item));
    std::unordered_map<std::size_t, std::size_t> paired;
    for (const auto& [old_index, new_index] : pair_items(old_prints, new_prints)) paired[new_index] = old_index;
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string item_path = value::pointer_step(path, std::to_string(k));
      if (auto found = paired.find(k); found != paired.end()) {
        entries.emplace_back(found->second, render(c.children[found->second].node, items[k], item_path));
        continue;
      }
      const Node& item = items[k];
      const syntax::Container* sample = nullptr;
      bool spans_lines = false;
      if (item.is_object() || item.is_array()) {
        const auto kind = item.is_object() ? syntax::Container::Kind::Object : syntax::Container::Kind::Array;
        for (const auto& child : c.children) {
          const syntax::Container* cc = child.node.container();
          if (!cc || cc->kind != kind || cc->children.empty()) continue;
          sample = cc;
          if (slice(cc->start, cc->end).find('\n') != std::string_view::npos) spans_lines = true;
        }
      }
      std::string text;
      if (!sample || spans_lines) {
        write_fresh(item, item_path, child_indent, text);
      } else {
        jw_InlineStyle style;
        const auto& g0 = sample->children[0];
        const std::string_view open = slice(sample->start + 1, g0.start);
        if (jw_only_whitespace(open)) style.open = std::string(open);
        if (g0.name) {
          const std::string_view head = slice(g0.start, g0.node.start());
          const std::size_t colon = head.rfind(':');
          const std::string_view after = colon == std::string_view::npos ? std::string_view{} : head.substr(colon + 1);
          if (colon != std::string_view::npos && jw_only_whitespace(after)) style.colon = std::string(after);
        }
        if (sample->children.size() >= 2 && g0.has_comma) {
          const std::string_view comma = slice(g0.separator + 1, sample->children[1].start);
          if (jw_only_whitespace(comma)) style.comma = std::string(comma);
        }
        write_inline(item, item_path, style, text);
      }
      entries.emplace_back(std::nullopt, std::move(text));
    }
    return assemble(c, line_indent, entries);
  }

  std::size_t trailing_end(const syntax::Container& c, std::size_t u) const {
    const auto& child = c.children[u];
    const std::size_t from = child.has_comma ? child.separator + 1 : child.node.end();
    const std::size_t limit = u + 1 < c.children.size() ? c.children[u + 1].start : c.end - 1;
    std::size_t candidate = from;
    std::size_t at = from;
    while (at < limit) {
      const char ch = text_[at];
      if (ch == ' ' || ch == '\t') {
        ++at;
        continue;
      }
      if (ch == '\r' || ch == '\n') return candidate;
      if (ch == '/' && at + 1 < limit && text_[at + 1] == '/') {
        for (std::size_t e = at; e < limit; ++e)
          if (text_[e] == '\r' || text_[e] == '\n') return e;
        return from;
      }
      if (ch == '/' && at + 1 < limit && text_[at + 1] == '*') {
        const std::size_t close = text_.substr(0, limit).find("*/", at + 2);
        if (close == std::string_view::npos) return from;
        if (slice(at, close).find('\n') != std::string_view::npos) return candidate;
        at = candidate = close + 2;
        continue;
      }
      return from;
    }
    return from;
  }

  std::string assemble(const syntax::Container& c, const std::string& line_indent, const std::vector<Entry>& entries) {
    const std::size_t inner_start = c.start + 1;
    const std::size_t close = c.end - 1;
    std::vector<std::size_t> ends(c.children.size());
    for (std::size_t u = 0; u < c.children.size(); ++u) ends[u] = trailing_end(c, u);
    std::string tail(slice(c.children.empty() ? inner_start : ends.back(), close));
    std::string separator;
    if (!c.children.empty()) {
      const auto& lastc = c.children.back();
      const std::string_view leading = slice(lastc.region_start, lastc.start);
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
      if (jw_only_whitespace(tail)) tail = "\n" + line_indent;
    }
    std::string out;
    out += text_[c.start];
    // A line comment kept after a member runs to the end of its line: what follows starts on a new one.
    bool after_line_comment = false;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const bool comma = k + 1 < entries.size() || c.trailing_comma;
      const auto& [child, text] = entries[k];
      if (!child) {
        out += after_line_comment && separator.find('\n') == std::string::npos ? "\n" + line_indent + indent : separator;
        out += text;
        if (comma) out += ',';
        after_line_comment = false;
        continue;
      }
      const std::size_t u = *child;
      const auto& ch = c.children[u];
      out += slice(u == 0 ? ch.region_start : ends[u - 1], ch.start);
      out += text;
      const std::size_t value_end = ch.node.end();
      if (ch.has_comma) out += slice(value_end, ch.separator);
      if (comma) out += ',';
      const std::string_view trailing = slice(ch.has_comma ? ch.separator + 1 : value_end, ends[u]);
      out += trailing;
      after_line_comment = trailing.find("//") != std::string_view::npos;
    }
    if (after_line_comment && !tail.starts_with('\n') && !tail.starts_with('\r')) tail.insert(0, "\n" + line_indent);
    if (entries.empty() && !c.children.empty()) {
      while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t')) tail.pop_back();
      if (jw_only_whitespace(tail)) tail.clear();
    }
    out += tail;
    out += text_[close];
    return out;
  }

  std::string_view text_;
  jw_NumberSpellings spellings_;
  const syntax::Node* source_;
};

std::size_t jw_after_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::optional<syntax::Node> jw_outline_of(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  auto read = syntax::outline(*text, jw_after_mark(*text));
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace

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
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int b = 7; b >= 0; --b) m = m << 8 | static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(b)]);
    v3 ^= m;
    round();
    v0 ^= m;
  }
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
      ++i;
    }
  }
  std::size_t oi = 0, nj = 0;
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

std::string write_json(const Node& v, std::optional<std::string_view> target, std::optional<std::string_view> source) {
  const auto target_outline = jw_outline_of(target);
  const auto source_outline = jw_outline_of(source);
  jw_NumberSpellings spellings;
  if (target_outline) spellings.collect(*target_outline, *target, "", spellings.target_paths);
  if (source_outline) spellings.collect(*source_outline, *source, "", spellings.source_paths);
  if (!target_outline) {
    jw_JsonWriter writer("", std::move(spellings), source_outline ? &*source_outline : nullptr);
    std::string out;
    writer.write_fresh(v, "", "", out);
    out += '\n';
    return out;
  }
  const std::string_view text = *target;
  jw_JsonWriter writer(text, std::move(spellings), source_outline ? &*source_outline : nullptr);
  writer.indent = "  ";
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) feed = text.size();
    std::string_view line = text.substr(begin, feed - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    begin = feed + 1;
    if (line.empty() || (line.front() != ' ' && line.front() != '\t')) continue;
    std::size_t run = 0;
    while (run < line.size() && (line[run] == ' ' || line[run] == '\t')) ++run;
    writer.indent = std::string(line.substr(0, run));
    break;
  }
  std::string_view trimmed = text;
  while (!trimmed.empty() && std::string_view(" \t\r\n").find(trimmed.front()) != std::string_view::npos)
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::string_view(" \t\r\n").find(trimmed.back()) != std::string_view::npos)
    trimmed.remove_suffix(1);
  writer.multi_line = trimmed.find('\n') != std::string_view::npos;
  std::string out(text.substr(0, target_outline->start()));
  out += writer.render(*target_outline, v, "");
  out += text.substr(target_outline->end());
  return out;
}

}  // namespace quorvel::comparison::structured_write
