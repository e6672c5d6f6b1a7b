/*
 * Turns the text of a value path into steps and uses those steps on schema trees. path_segments
 * scans the text once and leaves each bracket to bracket_segment, which tries an index, then a
 * quoted name, then a selector. The resulting steps feed name_steps, which marks the names an
 * author chose, and value_at, which walks a tree along them. Reference following is separate:
 * value_at doesn't follow "$ref", so a caller that needs the target calls resolved.
 */
#include "engines/api/segments.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "engines/api/lookups.hpp"
#include "engines/structured/exact_numbers.hpp"
#include "engines/structured/paths.hpp"
#include "base/encodings/ascii.hpp"
#include "base/value/json_string.hpp"

namespace quorvel::comparison::api {

namespace {

// Members of these hold names an author chose.
constexpr std::array<std::string_view, 28> map_keywords = {
    "dependentRequired", "dependencies", "scopes",        "mapping",          "properties",      "patternProperties",
    "dependentSchemas",  "schemas",      "definitions",   "$defs",            "headers",         "responses",
    "paths",             "pathItems",    "parameters",    "requestBodies",    "securitySchemes", "securityDefinitions",
    "callbacks",         "links",        "webhooks",      "channels",         "messages",        "operations",
    "variables",         "encoding",     "content",       "servers"};
// Bounds the walk in resolved, which would never end on references that form a cycle.
constexpr std::size_t reference_hops = 8;

std::optional<std::uint64_t> unsigned_index(std::string_view content) {
  if (content.starts_with('+')) content.remove_prefix(1);
  // The digit check turns away signs and stray characters, and an empty bracket or a lone "+" as
  // well.
  if (content.empty() || !std::all_of(content.begin(), content.end(), [](char c) { return encodings::is_ascii_digit(c); }))
    return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), index);
  // Digits beyond 64 bits fail here, so the bracket is read as a selector instead of a wrapped
  // index.
  if (error != std::errc() || end != content.data() + content.size()) return std::nullopt;
  return index;
}

// Where the first `wanted` outside double quotes stands (a backslash in quotes makes the next
// character ordinary), or npos.
std::size_t outside_quotes(std::string_view text, char wanted, std::size_t from = 0) {
  // The scan assumes that it starts outside quotes, so `from` must not point into a quoted string.
  // A quote left open hides the rest of the text and gives npos.
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    else if (c == wanted && !quoted) return i;
  }
  return std::string_view::npos;
}

std::string decoded_side(std::string_view side) {
  if (side.starts_with('"')) {
    // Text that opens with a quote but doesn't read as a JSON string is kept as written, quotes
    // included.
    if (auto text = value::read_json_string(side)) return std::move(*text);
  }
  return std::string(side);
}

Segment bracket_segment(std::string_view content) {
  if (auto index = unsigned_index(content)) return Segment::item(*index);
  // A selector with both sides quoted, such as "name"="limit", also begins and ends with a quote;
  // the search for a quote followed by "=" keeps it from being read as one name.
  if (content.size() >= 1 && content.front() == '"' && content.back() == '"' &&
      content.find("\"=") == std::string_view::npos) {
    if (auto name = value::read_json_string(content)) return Segment::name(std::move(*name));
    return Segment::name(std::string(content));
  }
  return item_selector(content);
}

}  // namespace

Segments path_segments(std::string_view path) {
  Segments segments;
  if (path.starts_with('$')) path.remove_prefix(1);
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      // A dotted name ends at the next "." or "[", so a name that contains either has to be
      // written in quoted brackets.
      const std::size_t end = std::min(path.find_first_of(".[", i + 1), path.size());
      segments.push_back(Segment::name(std::string(path.substr(i + 1, end - i - 1))));
      i = end;
      continue;
    }
    const std::size_t start = i + 1;
    const std::size_t close = outside_quotes(path, ']', start);
    // An unclosed bracket takes the rest of the path as its content: "[3" is still index 3.
    const std::size_t end = close == std::string_view::npos ? path.size() : close;
    segments.push_back(bracket_segment(path.substr(start, end - start)));
    i = close == std::string_view::npos ? path.size() : close + 1;
  }
  return segments;
}

Segment item_selector(std::string_view content) {
  // Only the first "=" outside quotes splits: a=b=c gives key a and value b=c, while "a=b"=c gives
  // key a=b.
  const std::size_t equals = outside_quotes(content, '=');
  if (equals == std::string_view::npos) return Segment::selector({}, decoded_side(content));
  return Segment::selector(decoded_side(content.substr(0, equals)), decoded_side(content.substr(equals + 1)));
}

std::vector<bool> name_steps(std::span<const Segment> segments, bool asyncapi) {
  std::vector<bool> names(segments.size(), false);
  if (segments.empty()) return names;
  // Below these two roots all later steps are marked, indexes and selectors included, whatever
  // their text.
  if (segments[0].is_name("types") || segments[0].is_name("tables")) {
    std::fill(names.begin() + 1, names.end(), true);
    return names;
  }
  for (std::size_t i = 1; i < segments.size(); ++i) {
    if (!segments[i].is_name()) continue;
    const Segment& before = segments[i - 1];
    if (before.is_name()) {
      // A map keyword counts only when it isn't itself a chosen name. In
      // $.properties.properties.type the second step is a name, so type stays a keyword. The
      // answer for each step rests on the one before, so the loop must run forward.
      const bool map = std::find(map_keywords.begin(), map_keywords.end(), before.text) != map_keywords.end() &&
                       !(asyncapi && before.text == "headers");
      names[i] = !names[i - 1] && map;
    } else {
      // After an index or selector, a name is the author's only inside an item of the "security"
      // list, as api_key in $.security[0].api_key.
      names[i] = i >= 2 && segments[i - 2].is_name("security") && !names[i - 2];
    }
  }
  return names;
}

const value::Node* value_at(const value::Node& tree, std::span<const Segment> segments, Lookups* lookups) {
  const value::Node* at = &tree;
  for (const Segment& segment : segments) {
    switch (segment.kind) {
      case Segment::Kind::Name: at = at->is_object() ? at->get(segment.text) : nullptr; break;
      case Segment::Kind::Index:
        // The index is compared at its full width before the cast, so the cast can't cut it down
        // to a different valid position.
        at = at->is_array() && segment.index < at->size() ? at->at(static_cast<std::size_t>(segment.index)) : nullptr;
        break;
      case Segment::Kind::Selector: {
        if (!at->is_array()) return nullptr;
        if (lookups != nullptr) {
          at = lookups->keyed_item(*at, segment.text, segment.value);
          break;
        }
        const value::Node* found = nullptr;
        for (const value::Node& item : at->items()) {
          const value::Node* member = item.is_object() ? item.get(segment.text) : nullptr;
          // Compares spellings, so code=200 finds the number 200. The first matching item wins
          // when several share the key.
          if (member != nullptr && structured::key_spelling(*member) == segment.value) {
            found = &item;
            break;
          }
        }
        at = found;
        break;
      }
    }
    // Stops at the first step that finds nothing; the next round dereferences `at` without a
    // check.
    if (at == nullptr) return nullptr;
  }
  return at;
}

// Each way out returns the last node reached: a reference outside the document (no leading "#"), a
// target that isn't found, or the hop limit can therefore leave a node that still holds "$ref".
// The result points into the caller's trees and lives only as long as they do.
const value::Node& resolved(const value::Node& value, const value::Node& document) {
  const value::Node* at = &value;
  for (std::size_t hop = 0; hop < reference_hops; ++hop) {
    const value::Node* reference = at->is_object() ? at->get("$ref") : nullptr;
    if (reference == nullptr || !reference->is_string()) break;
    const std::string_view text = reference->as_string();
    if (text.empty() || text.front() != '#') break;
    const value::Node* target = structured::value_at_pointer(document, text.substr(1));
    if (target == nullptr) break;
    at = target;
  }
  return *at;
}

}  // namespace quorvel::comparison::api
