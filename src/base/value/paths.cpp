/*
 * Builds the text of value paths and JSON Pointers step by step. is_plain_name decides the form of
 * a member step: dotted when plain, otherwise a JSON string in brackets, so that a dot inside a
 * name is not taken for a new step. The whole-path functions copy the parent and call the same
 * append functions as in-place builders, so both ways agree.
 */
#include "base/value/paths.hpp"

#include <algorithm>
#include <charconv>

#include "base/encodings/ascii.hpp"
#include "base/value/json_writer.hpp"

namespace quorvel::value {

bool is_plain_name(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return encodings::is_ascii_alphanumeric(c) || c == '_';
  });
}

std::string selector(std::string_view text) {
  return is_plain_name(text) ? std::string(text) : json_string(text);
}

void append_member_step(std::string& out, std::string_view name) {
  if (is_plain_name(name)) {
    out += '.';
    out.append(name);
    return;
  }
  out += '[';
  append_json_string(out, name);
  out += ']';
}

void append_index_step(std::string& out, std::size_t index) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  out += '[';
  out.append(digits, end);
  out += ']';
}

std::string object_path(std::string_view parent, std::string_view name) {
  std::string out;
  // Four more bytes hold the brackets and quotes; escapes can still make the string grow.
  out.reserve(parent.size() + name.size() + 4);
  out.append(parent);
  append_member_step(out, name);
  return out;
}

std::string item_path(std::string_view parent, std::size_t index) {
  std::string out;
  out.reserve(parent.size() + 8);
  out.append(parent);
  append_index_step(out, index);
  return out;
}

std::string pointer_step(std::string_view parent, std::string_view step) {
  std::string out;
  out.reserve(parent.size() + step.size() + 1);
  out.append(parent);
  out += '/';
  for (char c : step) {
    // Escaping in one pass keeps the "~" of a written "~1" from being escaped again.
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

}  // namespace quorvel::value
