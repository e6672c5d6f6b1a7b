/*
 * Resolves a value path to a node of a tree, and numbers the places of one or more trees in walk
 * order. value_at takes the path one step at a time, moving a pointer down from the root; a
 * malformed step or a missing place ends in null. document_order recurses with each place's path
 * as the key of a map the caller owns, so several trees can share one numbering.
 */
#include "engines/data/places.hpp"

#include <charconv>

#include "base/value/json_string.hpp"
#include "base/value/paths.hpp"

namespace quorvel::comparison::data {

namespace {

// The end of a JSON string that starts at `start` (just past its closing quote), or npos.
std::size_t string_end(std::string_view path, std::size_t start) {
  for (std::size_t i = start + 1; i < path.size(); ++i) {
    // The character after a backslash is skipped, so an escaped quote does not end the string: for
    // "q\"" starting at 0 the result is 5.
    if (path[i] == '\\') ++i;
    else if (path[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

std::optional<std::size_t> index_of(std::string_view text) {
  // One leading plus is allowed and leading zeros are harmless, so +1 and 001 both give 1; a
  // minus, a stray character or a number beyond 64 bits gives none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::size_t>(index);
}

}  // namespace

const value::Node* value_at(const value::Node& root, std::string_view path) {
  if (path.empty() || path.front() != '$') return nullptr;
  const value::Node* current = &root;
  std::size_t pos = 1;
  while (pos < path.size() && current != nullptr) {
    if (path[pos] == '.') {
      const std::size_t end = path.find_first_of(".[", pos + 1);
      // Without a later step the name runs to the end of the path. It may be empty: "$." looks up
      // the key "".
      const std::string_view name = path.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1);
      current = current->is_object() ? current->get(name) : nullptr;
      pos = end == std::string_view::npos ? path.size() : end;
    } else if (path[pos] == '[' && pos + 1 < path.size() && path[pos + 1] == '"') {
      const std::size_t end = string_end(path, pos + 1);
      if (end == std::string_view::npos || end >= path.size() || path[end] != ']') return nullptr;
      const auto name = value::read_json_string(path.substr(pos + 1, end - pos - 1));
      if (!name) return nullptr;
      current = current->is_object() ? current->get(*name) : nullptr;
      pos = end + 1;
    } else if (path[pos] == '[') {
      const std::size_t end = path.find(']', pos);
      if (end == std::string_view::npos) return nullptr;
      const auto index = index_of(path.substr(pos + 1, end - pos - 1));
      if (!index) return nullptr;
      current = current->at(*index);
      pos = end + 1;
    } else {
      return nullptr;
    }
  }
  return current;
}

void document_order(const value::Node& value, const std::string& path, DocumentOrder& order) {
  // The size before the insertion is the next free position, and a place already present adds
  // nothing, so the numbers have no gaps.
  order.try_emplace(path, order.size());
  if (value.is_array()) {
    const auto items = value.items();
    for (std::size_t i = 0; i < items.size(); ++i) document_order(items[i], value::item_path(path, i), order);
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.fields()) document_order(member, value::object_path(path, name), order);
  }
}

}  // namespace quorvel::comparison::data
