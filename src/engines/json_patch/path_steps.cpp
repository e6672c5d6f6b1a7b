/*
 * Reads a value path such as $.items[id=7] into steps, in one pass from left to right. path_steps
 * tells from the character at each position what kind of step begins, and component reads the
 * name, index or key text after it and reports where it ended, which is where the pass goes on.
 * Text that fits no step gives none for the whole path, so a caller does not get only the front
 * part.
 */
#include "engines/json_patch/path_steps.hpp"

#include <charconv>

#include "base/value/json_string.hpp"

namespace quorvel::comparison::json_patch {

namespace {

bool plain_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Empty text passes the loop, but from_chars then refuses it, as it does a number above
// 18446744073709551615. Both give none.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Component> component(std::string_view path, std::size_t start) {
  if (start >= path.size()) return std::nullopt;
  if (path[start] == '"') {
    for (std::size_t i = start + 1; i < path.size(); ++i) {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      // If that runs past the end, the loop stops and the string counts as unclosed.
      if (path[i] == '\\') {
        ++i;
      } else if (path[i] == '"') {
        auto text = value::read_json_string(path.substr(start, i + 1 - start));
        if (!text) return std::nullopt;
        return Component{std::move(*text), true, i + 1};
      }
    }
    return std::nullopt;
  }
  std::size_t end = start;
  while (end < path.size() && plain_character(path[end])) ++end;
  if (end == start) return std::nullopt;
  return Component{std::string(path.substr(start, end - start)), false, end};
}

std::optional<std::vector<PathStep>> path_steps(std::string_view path) {
  if (path.empty() || path.front() != '$') return std::nullopt;
  std::vector<PathStep> steps;
  std::size_t pos = 1;
  while (pos < path.size()) {
    const std::size_t offset = pos;
    if (path[pos] != '.' && path[pos] != '[') return std::nullopt;
    auto first = component(path, pos + 1);
    if (!first) return std::nullopt;
    if (path[pos] == '.') {
      // A quoted name is allowed only in brackets, so $."a" is no path.
      if (first->quoted) return std::nullopt;
      steps.push_back({PathStep::Kind::Member, offset, std::move(first->text), {}, 0});
      pos = first->end;
      continue;
    }
    const std::size_t after = first->end;
    if (after >= path.size()) return std::nullopt;
    if (path[after] == '=') {
      auto second = component(path, after + 1);
      if (!second || second->end >= path.size() || path[second->end] != ']') return std::nullopt;
      steps.push_back({PathStep::Kind::Selector, offset, std::move(first->text), std::move(second->text), 0});
      pos = second->end + 1;
    } else if (path[after] == ']') {
      // The quotes decide the kind: ["3"] is a member named 3, while [3] is the item at index 3.
      if (first->quoted) {
        steps.push_back({PathStep::Kind::Member, offset, std::move(first->text), {}, 0});
      } else {
        const auto index = digits_value(first->text);
        if (!index) return std::nullopt;
        steps.push_back({PathStep::Kind::Index, offset, {}, {}, *index});
      }
      pos = after + 1;
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

}  // namespace quorvel::comparison::json_patch
