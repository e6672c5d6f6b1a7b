/*
 * Checks and adjusts YAML around its reading into nodes. One pass works on the raw text and counts
 * how deep flow collections nest; the others walk nodes, renaming quoted merge keys to a marker
 * and back, or turning plain numbers too large for a double into exact-number nodes. The walks
 * that change nodes build a pointer to each place as they descend and ask the caller's record of
 * the text about it, so their pointers must be formed the way that record forms them.
 */
#include "formats/yaml/pre_passes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "formats/yaml/internal/byte_marks.hpp"
#include "formats/yaml/scalars.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::yaml {

// The zero byte is added as a string of its own, because a literal that begins with one would be
// cut to nothing.
const std::string merge_key_marker = std::string(1, '\0') + "quoted <<";

namespace {

constexpr std::size_t long_integer_text = 310;

// After one of these a bracket or quote begins a value; after other bytes it belongs to plain
// text, as in a[1].
bool opener(char c) { return c == '\n' || c == ',' || c == '-' || c == ':' || c == '?'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// What a byte is to the flow nesting pass: white space, which it passes over, one it acts on
// (line breaks, comments, brackets, quotes), or any other, which becomes the previous byte.
enum class NestingRole : std::uint8_t { Blank, Other, Acted };

constexpr std::array<NestingRole, 256> nesting_roles = [] {
  std::array<NestingRole, 256> roles{};
  roles.fill(NestingRole::Other);
  roles[' '] = roles['\t'] = NestingRole::Blank;
  for (const char c : std::string_view("\n\r#[{]}'\"")) roles[static_cast<unsigned char>(c)] = NestingRole::Acted;
  return roles;
}();

// The start of the last line that begins in [from, to): after its line feed or carriage return;
// `from` when none.
std::size_t last_line_start(std::string_view text, std::size_t from, std::size_t to) {
  const std::string_view part = text.substr(from, to - from);
  const std::size_t feed = part.rfind('\n');
  const std::size_t back = part.rfind('\r');
  const std::size_t last = feed == std::string_view::npos ? back : back == std::string_view::npos ? feed : std::max(feed, back);
  return last == std::string_view::npos ? from : from + last + 1;
}

}  // namespace

// Counts brackets without parsing, with previous as the last byte that was not white space. It
// stops as soon as the limit is passed: with limit 2, "[[[" returns true at the third bracket.
bool flow_nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  char previous = '\n';
  // The next bracket that may open a collection, or quote.
  internal::ByteMarks<4> marks(text, "[{'\"");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (depth == 0 && previous == '\n') {
      // Outside collections, lines without a bracket or a quote leave the pass as it was: it goes
      // on at the line of the next one.
      const std::size_t next = marks.next(i);
      if (next == std::string_view::npos) return false;
      // Jumping straight to the bracket would lose what stands before it on its line. In "x", line
      // feed, "y[1]" the bracket is at 3 and the pass resumes at 2, so y becomes the previous byte
      // and the bracket opens nothing.
      i = last_line_start(text, i, next);
    }
    // White space and other bytes up to the next one acted on: the last other byte is the
    // previous one.
    std::size_t other = text.size();
    for (; i < text.size(); ++i) {
      const NestingRole role = nesting_roles[static_cast<unsigned char>(text[i])];
      if (role == NestingRole::Acted) break;
      if (role == NestingRole::Other) other = i;
    }
    if (other != text.size()) previous = text[other];
    if (i >= text.size()) break;
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      // Within a collection a line break is mere white space, so plain text may run over lines and
      // a quote inside it still opens nothing.
      if (depth == 0) previous = '\n';
      continue;
    }
    // A # right after other text, as in a#b, is part of that text. A real comment is skipped up to
    // its line break, so brackets in it are not counted.
    if (c == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '\r')) {
      while (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') ++i;
      continue;
    }
    if (c == '[' || c == '{') {
      // Inside a collection every bracket counts, whatever precedes it.
      if (depth > 0 || opener(previous)) {
        ++depth;
        if (depth > limit) return true;
      }
    } else if (c == ']' || c == '}') {
      // A closing bracket outside any collection is plain text, and the unsigned depth must not
      // drop below 0.
      if (depth > 0) --depth;
    } else if ((c == '\'' || c == '"') && (opener(previous) || previous == '[' || previous == '{')) {
      // Quoted text is skipped whole, so its brackets do not count.
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        if (c == '\'' && text[j] == '\'') {
          // Two single quotes in a row stand for one quote inside the text, so 'it''s' ends at the
          // last one.
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            ++j;
            continue;
          }
          break;
        }
        // A backslash takes the next byte with it, so an escaped quote does not end the text.
        if (c == '"' && text[j] == '\\') {
          ++j;
          continue;
        }
        if (c == '"' && text[j] == '"') break;
      }
      // A quote that is never closed takes up the rest of the text, and the pass ends with false.
      i = j < text.size() ? j : text.size();
    }
    previous = c;
  }
  return false;
}

// Works both ways: where quoted says yes for a mapping's pointer, its << key becomes the marker;
// otherwise a marker found there turns back into <<. Running it again with a function that always
// answers no therefore restores the keys. Tags add no step to the pointer.
void set_quoted_merge_keys_aside(Node& node, const std::string& pointer,
                                 const std::function<bool(const std::string&)>& quoted) {
  Node* inner = &node;
  while (inner->kind == Node::Kind::Tagged && !inner->items.empty()) inner = &inner->items[0];
  if (inner->kind == Node::Kind::Sequence) {
    for (std::size_t i = 0; i < inner->items.size(); ++i)
      set_quoted_merge_keys_aside(inner->items[i], value::pointer_step(pointer, std::to_string(i)), quoted);
    return;
  }
  if (inner->kind != Node::Kind::Mapping) return;
  Node* merge = nullptr;
  Node* marker = nullptr;
  for (std::size_t i = 0; i < inner->entry_count(); ++i) {
    Node& key = inner->key(i);
    if (key.kind != Node::Kind::String) continue;
    if (key.text == "<<") merge = &key;
    else if (key.text == merge_key_marker) marker = &key;
  }
  // Renaming waits until all keys have been seen; it changes only the key's text, so both pointers
  // into the items hold.
  if (merge && quoted(pointer)) merge->text = merge_key_marker;
  else if (marker) marker->text = "<<";
  for (std::size_t i = 0; i < inner->entry_count(); ++i) {
    const Node& key = inner->key(i);
    if (key.kind != Node::Kind::String) continue;
    // The step is << under either name, so pointers below this key are the same before and after
    // renaming.
    const std::string_view step = key.text == merge_key_marker ? std::string_view("<<") : std::string_view(key.text);
    set_quoted_merge_keys_aside(inner->value(i), value::pointer_step(pointer, step), quoted);
  }
}

// Tells whether text is a decimal number that a double can only hold as infinity. For "1e400" the
// mantissa is 1 and the exponent 400, and the conversion gives infinity, so it is true; "1e5" has
// the same shape but stays finite.
bool overflowing_float(std::string_view text) {
  if (text.empty()) return false;
  const char first = text[0];
  if (!((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')) return false;
  // Short text without an exponent is turned away before any conversion, and .inf with it.
  if (text.size() < long_integer_text && text.find_first_of("eE") == std::string_view::npos) return false;
  std::string_view body = text;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  const std::size_t e = body.find_first_of("eE");
  const std::string_view mantissa = body.substr(0, e);
  std::size_t digits = 0, points = 0;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  if (e != std::string_view::npos) {
    std::string_view exponent = body.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    // An exponent without digits, as in "1e" or "1e+", fails here, because all_digits refuses
    // empty text.
    if (!all_digits(exponent)) return false;
  }
  const auto d = standard_double(text);
  return d && std::isinf(*d);
}

// Looks at the values that mark_overflowing_floats would visit, but does not ask about style, so
// true may still lead to no change. Keys and tagged nodes are passed over in both.
bool has_overflowing_text(const Node& node) {
  switch (node.kind) {
    case Node::Kind::String: return overflowing_float(node.text);
    case Node::Kind::Sequence:
      for (const Node& item : node.items)
        if (has_overflowing_text(item)) return true;
      return false;
    case Node::Kind::Mapping:
      for (std::size_t i = 0; i < node.entry_count(); ++i)
        if (has_overflowing_text(node.value(i))) return true;
      return false;
    default: return false;
  }
}

// Tagged nodes are left alone, so numbers already marked stay as they are on a second run. Keys
// never change, which keeps the pointers steady during the walk.
void mark_overflowing_floats(Node& node, const ScalarStyles& styles, std::size_t document, const std::string& pointer) {
  switch (node.kind) {
    case Node::Kind::String:
      // A quoted "1e400" is a string by intent of its style and stays one; only a plain one is
      // replaced. Its text is moved into the new node before the old one is overwritten.
      if (overflowing_float(node.text) && styles.value_plain(document, pointer, node.text))
        node = exact_number(std::move(node.text));
      return;
    case Node::Kind::Sequence:
      for (std::size_t i = 0; i < node.items.size(); ++i)
        mark_overflowing_floats(node.items[i], styles, document, value::pointer_step(pointer, std::to_string(i)));
      return;
    case Node::Kind::Mapping:
      for (std::size_t i = 0; i < node.entry_count(); ++i)
        mark_overflowing_floats(node.value(i), styles, document, value::pointer_step(pointer, key_text(node.key(i))));
      return;
    default: return;
  }
}

}  // namespace quorvel::comparison::yaml
