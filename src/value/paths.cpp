/*
 * Builds the texts that name a place in a value tree: dotted or bracketed path steps, keyed
 * selectors and JSON Pointer steps. Names made only of ASCII letters, digits and underscores go in
 * bare; others, the empty name included, are written as JSON strings.
 */
#include "value/paths.hpp"

#include <algorithm>

#include "encodings/ascii.hpp"
#include "value/json_writer.hpp"

namespace quorvel::value {

bool is_plain_name(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return encodings::is_ascii_alphanumeric(c) || c == '_';
  });
}

std::string selector(std::string_view text) {
  return is_plain_name(text) ? std::string(text) : json_string(text);
}

std::string object_path(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + name.size() + 4);
  out.append(parent);
  if (is_plain_name(name)) {
    out += '.';
    out.append(name);
    return out;
  }
  out += '[';
  append_json_string(out, name);
  out += ']';
  return out;
}

std::string pointer_step(std::string_view parent, std::string_view step) {
  std::string out;
  out.reserve(parent.size() + step.size() + 1);
  out.append(parent);
  out += '/';
  // Escaping in one pass keeps the added tildes from being escaped again: "a/b" gives "a~1b", not
  // "a~01b".
  for (char c : step) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

}  // namespace quorvel::value
