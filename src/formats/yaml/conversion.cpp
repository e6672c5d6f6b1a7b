/*
 * Moves YAML nodes into a value tree and, apart from that, offers two read-only checks: what JSON
 * cannot hold, and whether raw text has anchors or aliases. The conversion recurses through
 * to_json and mapping_to_json, which share one Conversion record for warnings and number
 * spellings. Each level passes down a Location that points at its caller's, so a path is only
 * spelled out when a warning or spelling needs it. The text check goes line by line and judges a
 * mark by what stands before it.
 */
#include "formats/yaml/conversion.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "formats/yaml/internal/byte_marks.hpp"
#include "formats/yaml/scalars.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::yaml {

namespace {

constexpr std::string_view non_finite_warning =
    "{} YAML contains a non-finite number at {}; it is compared by its YAML spelling";
constexpr std::string_view alike_keys_warning =
    "{} YAML has the key at {} twice, written in two ways that compare alike, as 1 and \"1\" do; the last value is used";
constexpr std::string_view tag_warning = "{} YAML tag {} at {} is ignored during semantic comparison";
constexpr std::string_view non_finite_fragment = "has the number {} at {}, which JSON cannot hold";
constexpr std::string_view collection_key_fragment =
    "has a mapping, sequence, or tagged value as a key at {}, which JSON cannot hold";
constexpr std::string_view alike_keys_fragment = "has keys at {} that read as the same text, which JSON cannot hold apart";
constexpr std::string_view patch_tag_fragment = "has the tag {} at {}, which a JSON patch cannot carry";
// Mappings of more entries than this look for keys that read alike through a hash set.
constexpr std::size_t pairwise_key_check = 16;

// Drops one leading "!" at most before adding one: "point" and "!point" both show as "!point", and
// an empty tag as "!".
std::string shown_tag(std::string_view tag) {
  if (!tag.empty() && tag[0] == '!') tag.remove_prefix(1);
  return "!" + std::string(tag);
}

// The nodes to_json takes as a number or string without a tag warning; json_incompatibility has to
// let the same ones pass.
bool own_tagged(const Node& node) { return exact_spelling(node) || plain_string(node); }

void copy_tree(value::TreeBuilder& out, const value::Node& node) {
  switch (node.kind()) {
    case value::Kind::Null: out.null(); break;
    case value::Kind::Boolean: out.boolean(node.as_bool()); break;
    case value::Kind::Number: out.number(node.as_number()); break;
    case value::Kind::String: out.string(node.as_string()); break;
    case value::Kind::Array:
      out.begin_array();
      for (const value::Node& item : node.items()) copy_tree(out, item);
      out.end();
      break;
    case value::Kind::Object:
      out.begin_object();
      for (const value::Field& field : node.fields()) {
        out.name(field.name());
        copy_tree(out, field.value);
      }
      out.end();
      break;
  }
}

bool texts_repeat(const std::vector<std::string_view>& texts) {
  // Up to 16 texts need at most 120 comparisons (16 * 15 / 2) and no allocation; from 17 on the
  // hash set avoids the quadratic cost.
  if (texts.size() <= pairwise_key_check) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      for (std::size_t j = i + 1; j < texts.size(); ++j)
        if (texts[i] == texts[j]) return true;
    return false;
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& t : texts)
    if (!seen.insert(t).second) return true;
  return false;
}

void mapping_to_json(Node&& node, std::string_view label, const Location& location, value::TreeBuilder& out,
                     Conversion& conversion) {
  // String keys are their own texts; the texts of other keys are made once and kept here, in
  // room reserved for all, so that views of them stay valid.
  std::vector<std::string> made;
  // One text per entry, at the entry's index. Views of string keys point into the node itself,
  // which holds because only values are moved out below.
  std::vector<std::string_view> texts;
  texts.reserve(node.entry_count());
  for (std::size_t i = 0; i < node.entry_count(); ++i) {
    const Node& key = node.key(i);
    if (key.kind == Node::Kind::String) {
      texts.push_back(key.text);
      continue;
    }
    if (made.empty()) made.reserve(node.entry_count());
    texts.push_back(made.emplace_back(key_text(key)));
  }
  out.begin_object();
  if (!texts_repeat(texts)) {
    for (std::size_t i = 0; i < node.entry_count(); ++i) {
      out.name(texts[i]);
      // The temporary Location lives until this call returns, so the whole recursion beneath it
      // may point to it, but nothing may keep it longer.
      to_json(std::move(node.value(i)), label, location.at_key(texts[i]), out, conversion);
    }
    out.end();
    return;
  }
  // Keys that read alike: each value on a tree of its own, the last one kept at the first place.
  std::vector<std::pair<std::size_t, value::Document>> kept;
  // Maps a key text to its slot in kept, not to its entry number. With the keys 1, "x", "1",
  // entries 0 and 1 get slots 0 and 1; entry 2 finds slot 0 and replaces the value there, so "1"
  // stays ahead of "x".
  std::unordered_map<std::string_view, std::size_t> position;
  const std::string parent_path = location.path();
  for (std::size_t i = 0; i < node.entry_count(); ++i) {
    auto found = position.find(texts[i]);
    if (found != position.end()) {
      const std::string path = value::object_path(parent_path, texts[i]);
      // Path and earlier value, joined by a NUL byte. This must be read before the new value
      // overwrites the slot; a third occurrence is therefore paired with the second value.
      std::string group = path;
      group += '\0';
      group += value::to_compact_json(kept[found->second].second.root());
      conversion.warnings.push_back(
          warnings::SourceWarning::paired(fmt::format(alike_keys_warning, label, path), std::move(group)));
    }
    value::TreeBuilder single;
    to_json(std::move(node.value(i)), label, location.at_key(texts[i]), single, conversion);
    if (found != position.end()) {
      kept[found->second].second = single.finish();
    } else {
      position.emplace(texts[i], kept.size());
      kept.emplace_back(i, single.finish());
    }
  }
  for (auto& [entry, doc] : kept) {
    out.name(texts[entry]);
    copy_tree(out, doc.root());
  }
  out.end();
}

}  // namespace

// Collects the steps from this place up to the root, then writes them in reverse. The root step
// matches neither branch, so it adds nothing to "$".
std::string Location::path() const {
  std::vector<const Location*> chain;
  for (const Location* at = this; at; at = at->parent) chain.push_back(at);
  std::string out = "$";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Location& step = **it;
    if (step.step == Step::Index) value::append_index_step(out, step.index);
    else if (step.step == Step::Key) value::append_member_step(out, step.key);
  }
  return out;
}

// The same walk as path(), with each step added as an escaped pointer token: the key "a/b c" under
// the root gives "/a~1b c".
std::string Location::pointer() const {
  std::vector<const Location*> chain;
  for (const Location* at = this; at; at = at->parent) chain.push_back(at);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Location& step = **it;
    if (step.step == Step::Index) out = value::pointer_step(out, std::to_string(step.index));
    else if (step.step == Step::Key) out = value::pointer_step(out, step.key);
  }
  return out;
}

void to_json(Node&& node, std::string_view label, const Location& location, value::TreeBuilder& out,
             Conversion& conversion) {
  // Exact numbers and plain strings are asked for before the switch, since such a node may be of
  // kind Tagged and would otherwise get a tag warning.
  if (auto spelling = exact_spelling(node)) {
    conversion.spellings.push_back(value::NumberSpelling{location.pointer(), std::string(*spelling)});
    double d = standard_double(*spelling).value_or(0.0);
    // A spelling beyond the range of double becomes the largest finite double of the same sign:
    // 1e400 gives 1.7976931348623157e+308. This has to precede from_f64, whose result is
    // dereferenced unchecked.
    if (std::isinf(d)) d = std::copysign(std::numeric_limits<double>::max(), d);
    out.number(*value::Number::from_f64(d));
    return;
  }
  if (auto text = plain_string(node)) {
    out.string(*text);
    return;
  }
  switch (node.kind) {
    case Node::Kind::Null: out.null(); return;
    case Node::Kind::Boolean: out.boolean(node.boolean); return;
    case Node::Kind::String: out.string(node.text); return;
    case Node::Kind::Unsigned: out.number(value::Number::from_u64(node.unsigned_value)); return;
    case Node::Kind::Signed: out.number(value::Number::from_i64(node.signed_value)); return;
    case Node::Kind::Double:
      if (std::isfinite(node.double_value)) {
        out.number(*value::Number::from_f64(node.double_value));
      } else {
        conversion.warnings.push_back(warnings::SourceWarning::plain(fmt::format(non_finite_warning, label, location.path())));
        out.string(render_double(node.double_value));
      }
      return;
    case Node::Kind::Sequence:
      out.begin_array();
      for (std::size_t i = 0; i < node.items.size(); ++i)
        to_json(std::move(node.items[i]), label, location.at_index(i), out, conversion);
      out.end();
      return;
    case Node::Kind::Mapping: mapping_to_json(std::move(node), label, location, out, conversion); return;
    // A tag adds no step to the location, so the inner value is converted at the same path and may
    // add a warning of its own there. The group ends in the tag as stored, not as shown. A tag
    // without a value becomes null.
    case Node::Kind::Tagged: {
      const std::string path = location.path();
      std::string group = path;
      group += '\0';
      group += node.text;
      conversion.warnings.push_back(warnings::SourceWarning::paired(
          fmt::format(tag_warning, label, shown_tag(node.text), path), std::move(group)));
      if (node.items.empty()) out.null();
      else to_json(std::move(node.items[0]), label, location, out, conversion);
      return;
    }
  }
}

// Searches depth first in entry order and stops at the first find. Trouble with a key is reported
// at the path of its mapping, not at the key.
std::optional<std::string> json_incompatibility(const Node& node, const std::string& path) {
  if (own_tagged(node)) return std::nullopt;
  switch (node.kind) {
    case Node::Kind::Double:
      if (!std::isfinite(node.double_value)) return fmt::format(non_finite_fragment, render_double(node.double_value), path);
      return std::nullopt;
    case Node::Kind::Sequence:
      for (std::size_t i = 0; i < node.items.size(); ++i)
        if (auto found = json_incompatibility(node.items[i], value::item_path(path, i))) return found;
      return std::nullopt;
    case Node::Kind::Mapping: {
      std::unordered_set<std::string> seen;
      for (std::size_t i = 0; i < node.entry_count(); ++i) {
        const Node& key = node.key(i);
        const bool collection = key.kind == Node::Kind::Sequence || key.kind == Node::Kind::Mapping ||
                                (key.kind == Node::Kind::Tagged && !own_tagged(key));
        if (collection) return fmt::format(collection_key_fragment, path);
        std::string text = key_text(key);
        // insert copies the text, which is still needed for the value's path. Keys 1 and "1" both
        // read "1", so the second one fails here, where to_json only warns.
        if (!seen.insert(text).second) return fmt::format(alike_keys_fragment, path);
        if (auto found = json_incompatibility(node.value(i), value::object_path(path, text))) return found;
      }
      return std::nullopt;
    }
    case Node::Kind::Tagged: return fmt::format(patch_tag_fragment, shown_tag(node.text), path);
    default: return std::nullopt;
  }
}

namespace {

bool ascii_space(char32_t c) { return (c >= 9 && c <= 13) || c == ' '; }

std::vector<char32_t> code_points(std::string_view line) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < line.size();) out.push_back(encodings::next_code_point(line, pos));
  return out;
}

// Skips blanks backwards from p and judges the character found; p may equal the size, to ask about
// the end. The line start always allows a node, "-", ":" and "?" only with a blank between, and
// ",", "[" and "{" even without one.
bool node_start_at(const std::vector<char32_t>& chars, std::size_t p) {
  std::size_t i = p;
  while (i > 0 && (ascii_space(chars[i - 1]) || encodings::is_unicode_white_space(chars[i - 1]))) --i;
  if (i == 0) return true;
  const char32_t c = chars[i - 1];
  const bool spaced = i < p;
  if (c == '-' || c == ':' || c == '?') return spaced;
  if (c == ',' || c == '[' || c == '{') return true;
  if (!spaced) return false;
  // After any other character only a tag lets a node follow. In "a: !t &x" the walk back from "&"
  // finds the token "!t"; in "a: b &x" it finds "b", so that "&" is plain text.
  std::size_t token = i - 1;
  while (token > 0 && !ascii_space(chars[token - 1]) && !encodings::is_unicode_white_space(chars[token - 1])) --token;
  return chars[token] == '!';
}

bool line_uses_anchor(std::string_view line) {
  const std::vector<char32_t> chars = code_points(line);
  char32_t quote = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    // A quote opens a quoted stretch only where a node can start, so the apostrophe in "it's" does
    // not hide the rest of the line.
    if ((c == '"' || c == '\'') && node_start_at(chars, i)) {
      quote = c;
    } else if (c == '#' && (i == 0 || ascii_space(chars[i - 1]) || encodings::is_unicode_white_space(chars[i - 1]))) {
      return false;
    } else if ((c == '&' || c == '*') && node_start_at(chars, i) && i + 1 < chars.size()) {
      // A name must follow at once: "& x" and "&," are not anchors.
      const char32_t next = chars[i + 1];
      if (!ascii_space(next) && !encodings::is_unicode_white_space(next) && next != ',' && next != '[' && next != ']' &&
          next != '{' && next != '}')
        return true;
    }
  }
  return false;
}

}  // namespace

// position counts bytes but node_start_at counts code points, so the line is cut first and decoded
// afterwards. A position past the end counts as the end.
bool node_start(std::string_view line, std::size_t position) {
  const std::vector<char32_t> chars = code_points(line.substr(0, position));
  return node_start_at(chars, chars.size());
}

// Decodes only lines that hold "&" or "*". In "b: 1\nc: [*x]" the mark at byte 9 selects bytes 5
// to 12, without the end, as its line; the search then resumes at that end, so no line is judged
// twice.
bool uses_anchors_or_aliases(std::string_view text) {
  std::size_t examined_end = 0;
  std::size_t pos = 0;
  internal::ByteMarks<2> marks(text, "&*");
  while ((pos = marks.next(pos)) != std::string_view::npos) {
    if (pos < examined_end) {
      pos = examined_end;
      continue;
    }
    const std::size_t before = text.rfind('\n', pos);
    const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line_uses_anchor(line)) return true;
    examined_end = end;
    pos = end;
  }
  return false;
}

}  // namespace quorvel::comparison::yaml
