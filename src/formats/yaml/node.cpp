/*
 * Builds YAML nodes, compares and hashes them, and writes them back as YAML text. Writing starts
 * in yaml_text and recurses between write_block, which lays out the entries of a collection, and
 * write_after_indicator, which puts tags and scalars on the current line and sends filled
 * collections to the next ones. Strings can also be wrapped in tags of this process, made from one
 * nonce that is drawn on first use and kept; key_text looks for these before it falls back to the
 * written form.
 */
#include "formats/yaml/node.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "formats/yaml/scalars.hpp"
#include "base/value/exact_number_marker.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::yaml {

Node Node::from_bool(bool b) {
  Node n;
  n.kind = Kind::Boolean;
  n.boolean = b;
  return n;
}

Node Node::from_unsigned(std::uint64_t v) {
  Node n;
  n.kind = Kind::Unsigned;
  n.unsigned_value = v;
  return n;
}

// Signed is used for negative numbers only. Equality compares kinds first, so 5 must be Unsigned
// whichever function built it, or two equal numbers would differ.
Node Node::from_signed(std::int64_t v) {
  if (v >= 0) return from_unsigned(static_cast<std::uint64_t>(v));
  Node n;
  n.kind = Kind::Signed;
  n.signed_value = v;
  return n;
}

// The spelling is only carried along: equality, the hash and the written text all use the double.
Node Node::from_double(double d, std::string spelling) {
  Node n;
  n.kind = Kind::Double;
  n.double_value = d;
  n.text = std::move(spelling);
  return n;
}

Node Node::string(std::string text) {
  Node n;
  n.kind = Kind::String;
  n.text = std::move(text);
  return n;
}

Node Node::sequence(Items items) {
  Node n;
  n.kind = Kind::Sequence;
  n.items = std::move(items);
  return n;
}

Node Node::mapping(Items items) {
  Node n;
  n.kind = Kind::Mapping;
  n.items = std::move(items);
  return n;
}

Node Node::tagged(std::string tag, Node inner) {
  Node n;
  n.kind = Kind::Tagged;
  n.text = std::move(tag);
  n.items.push_back(std::move(inner));
  return n;
}

// Searches entries in order, so the first of repeated keys wins. The pointer leads into this
// node's items and lasts only as long as they stay in place.
const Node* Node::find_string_key(std::string_view name) const noexcept {
  if (kind != Kind::Mapping) return nullptr;
  for (std::size_t i = 0; i < entry_count(); ++i)
    if (key(i).kind == Kind::String && key(i).text == name) return &value(i);
  return nullptr;
}

// Items are compared in order, so mappings with the same entries in another order are not equal.
bool operator==(const Node& a, const Node& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Node::Kind::Null: return true;
    case Node::Kind::Boolean: return a.boolean == b.boolean;
    case Node::Kind::Unsigned: return a.unsigned_value == b.unsigned_value;
    case Node::Kind::Signed: return a.signed_value == b.signed_value;
    // NaN keys are alike, so that a repeated .nan key is one key.
    case Node::Kind::Double:
      return a.double_value == b.double_value || (std::isnan(a.double_value) && std::isnan(b.double_value));
    case Node::Kind::String: return a.text == b.text;
    case Node::Kind::Tagged: return a.text == b.text && a.items == b.items;
    case Node::Kind::Sequence:
    case Node::Kind::Mapping: return a.items == b.items;
  }
  return false;
}

// The kind seeds the hash and each step mixes into the result so far, so order counts here as it
// does in equality. A change to what equality ignores must be made here too.
std::size_t hash_of(const Node& node) noexcept {
  std::size_t h = static_cast<std::size_t>(node.kind) * 0x9e3779b97f4a7c15ULL;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  switch (node.kind) {
    case Node::Kind::Null: break;
    case Node::Kind::Boolean: mix(node.boolean); break;
    case Node::Kind::Unsigned: mix(std::hash<std::uint64_t>{}(node.unsigned_value)); break;
    case Node::Kind::Signed: mix(std::hash<std::int64_t>{}(node.signed_value)); break;
    case Node::Kind::Double:
      // Doubles that compare equal must hash alike: every NaN counts as 1, and -0.0 as 0.0.
      mix(std::isnan(node.double_value) ? 1 : std::hash<double>{}(node.double_value == 0 ? 0.0 : node.double_value));
      break;
    case Node::Kind::String: mix(std::hash<std::string>{}(node.text)); break;
    case Node::Kind::Tagged:
      mix(std::hash<std::string>{}(node.text));
      [[fallthrough]];
    case Node::Kind::Sequence:
    case Node::Kind::Mapping:
      for (const Node& item : node.items) mix(hash_of(item));
      break;
  }
  return h;
}

namespace {

constexpr std::string_view tag_template = "quorvel-{}-{}";

struct NonceState {
  std::string digits;
  std::string failure;
  std::string exact_tag;
  std::string plain_tag;
};

NonceState make_nonce() {
  // One nonce per process for YAML tags and exact-number markers alike.
  NonceState state;
  auto drawn = value::process_nonce();
  if (!drawn) {
    state.failure = drawn.error();
    return state;
  }
  state.digits = std::string(*drawn);
  state.exact_tag = fmt::format(tag_template, "exact-number", state.digits);
  state.plain_tag = fmt::format(tag_template, "plain", state.digits);
  return state;
}

// The first caller makes the state, and the language lets other threads wait for it. A failure is
// kept as well, so it is not tried again.
const NonceState& nonce_state() {
  static const NonceState state = make_nonce();
  return state;
}

// With no nonce the own tag is empty, and nothing may match it. One leading '!' is dropped from
// both sides, so a tag matches with or without it, while a lone "!" stays as it is.
bool carries_own_tag(const Node& node, const std::string& own) {
  if (node.kind != Node::Kind::Tagged || own.empty()) return false;
  auto bare = [](std::string_view tag) {
    if (tag.size() > 1 && tag[0] == '!') tag.remove_prefix(1);
    return tag;
  };
  return bare(node.text) == bare(own);
}

// Only the outermost tag has to be ours; tags further in are passed over to reach the string. The
// view points into the node and must not outlive it.
std::optional<std::string_view> own_tagged_text(const Node& node, const std::string& own) {
  if (!carries_own_tag(node, own)) return std::nullopt;
  const Node* inner = &node;
  while (inner->kind == Node::Kind::Tagged && !inner->items.empty()) inner = &inner->items[0];
  if (inner->kind != Node::Kind::String) return std::nullopt;
  return std::string_view(inner->text);
}

// Whether a string can be written plain and read back as the same string.
bool plain_safe(std::string_view text) {
  // Spaces at the ends of plain text are lost on reading, and empty plain text reads as null.
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  // Stricter than YAML needs: "-a" would be a valid plain string but is quoted as well.
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  // "a: b" would read as a mapping entry, and in "a #b" the rest would be a comment.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  if (text.back() == ':') return false;
  // Text that reads as something else, such as a number, needs quotes to stay a string.
  return resolve_plain(text).kind == Node::Kind::String;
}

void write_quoted(std::string& out, std::string_view text) {
  out += '"';
  // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 passes
  // through unchanged. Byte 0x1b is written as \x1b.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Empty collections do not count, since block form has no line to show for them; write_scalar
// gives them as [] or {}.
bool is_collection(const Node& n) {
  return (n.kind == Node::Kind::Sequence || n.kind == Node::Kind::Mapping) && !n.items.empty();
}

void write_scalar(std::string& out, const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: out += "null"; break;
    case Node::Kind::Boolean: out += node.boolean ? "true" : "false"; break;
    case Node::Kind::Unsigned: out += std::to_string(node.unsigned_value); break;
    case Node::Kind::Signed: out += std::to_string(node.signed_value); break;
    case Node::Kind::Double: out += render_double(node.double_value); break;
    case Node::Kind::String:
      if (plain_safe(node.text)) out += node.text;
      else write_quoted(out, node.text);
      break;
    case Node::Kind::Sequence: out += "[]"; break;
    case Node::Kind::Mapping: out += "{}"; break;
    case Node::Kind::Tagged: break;
  }
}

void write_block(std::string& out, const Node& node, std::size_t indent);

// A node after "- ", "key: " or "? ": collections go on the following lines.
void write_after_indicator(std::string& out, const Node& node, std::size_t indent) {
  const Node* inner = &node;
  // Each tag is written with exactly one '!', whether or not it holds its own: the tag "!t" and
  // the tag "t" on 5 both give "!t 5".
  while (inner->kind == Node::Kind::Tagged && !inner->items.empty()) {
    out += '!';
    std::string_view tag = inner->text;
    if (!tag.empty() && tag[0] == '!') tag.remove_prefix(1);
    out += tag;
    out += ' ';
    inner = &inner->items[0];
  }
  if (is_collection(*inner)) {
    out += '\n';
    write_block(out, *inner, indent + 2);
  } else {
    write_scalar(out, *inner);
    out += '\n';
  }
}

// Expects a filled collection, and treats whatever is not a sequence as a mapping. Each entry ends
// its own line. For a mapping from a to the sequence of 1, "a: " stands on one line and "- 1" on
// the next, indented by 2.
void write_block(std::string& out, const Node& node, std::size_t indent) {
  const std::string pad(indent, ' ');
  if (node.kind == Node::Kind::Sequence) {
    for (const Node& item : node.items) {
      out += pad;
      out += "- ";
      write_after_indicator(out, item, indent);
    }
    return;
  }
  for (std::size_t i = 0; i < node.entry_count(); ++i) {
    out += pad;
    const Node& k = node.key(i);
    // Such a key cannot stand on the line before its colon. The key [1] with the value 2 gives "?
    // ", then "- 1" indented by 2, then ": 2".
    if (is_collection(k) || k.kind == Node::Kind::Tagged) {
      out += "? ";
      write_after_indicator(out, k, indent);
      // The key has ended its line, so the colon needs the indent again to line up with the
      // question mark.
      out += pad;
    } else {
      write_scalar(out, k);
    }
    out += ": ";
    write_after_indicator(out, node.value(i), indent);
  }
}

}  // namespace

std::expected<std::string_view, std::string> nonce() {
  const NonceState& state = nonce_state();
  if (state.digits.empty()) return std::unexpected(state.failure);
  return std::string_view(state.digits);
}

const std::string& exact_number_tag() { return nonce_state().exact_tag; }
const std::string& plain_string_tag() { return nonce_state().plain_tag; }

// Without a nonce the tag is empty, and exact_spelling will not find the spelling again.
Node exact_number(std::string spelling) { return Node::tagged(exact_number_tag(), Node::string(std::move(spelling))); }

std::optional<std::string_view> exact_spelling(const Node& node) { return own_tagged_text(node, exact_number_tag()); }
std::optional<std::string_view> plain_string(const Node& node) { return own_tagged_text(node, plain_string_tag()); }

// Our own tags are tried first, as yaml_text would write the tag into the key. The number 1 and
// the string "1" give the same text.
std::string key_text(const Node& key) {
  if (auto spelling = exact_spelling(key)) return std::string(*spelling);
  if (auto plain = plain_string(key)) return std::string(*plain);
  if (key.kind == Node::Kind::String) return key.text;
  return std::string(encodings::trim(yaml_text(key)));
}

bool has_float(const Node& node) noexcept {
  switch (node.kind) {
    case Node::Kind::Double: return true;
    case Node::Kind::Tagged:
    case Node::Kind::Sequence:
    case Node::Kind::Mapping:
      // The items of a mapping hold keys and values alike, so a double used as a key counts too.
      for (const Node& item : node.items)
        if (has_float(item)) return true;
      return false;
    default: return false;
  }
}

std::string render_double(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string out(buffer, ec == std::errc{} ? end : buffer);
  // The shortest form of 1.0 is "1", which would read back as an integer, so it becomes "1.0";
  // "1e+30" already shows that it is a float.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

std::string yaml_text(const Node& node) {
  std::string out;
  // A filled collection starts at the margin. A tagged one takes the other way, so its tag comes
  // first and its entries follow on new lines, indented by 2.
  if (is_collection(node)) {
    write_block(out, node, 0);
  } else {
    write_after_indicator(out, node, 0);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quorvel::comparison::yaml
