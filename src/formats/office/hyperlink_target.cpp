#include "formats/office/hyperlink_target.hpp"

#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::document::word97 {

namespace {

// The text from its first character that is not white space.
std::string_view skip_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (!encodings::is_unicode_white_space(encodings::next_code_point(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

}  // namespace

std::optional<std::string> hyperlink_target(std::string_view code) {
  std::string_view rest = skip_white_space(code);
  if (!rest.starts_with("HYPERLINK")) return std::nullopt;
  rest = skip_white_space(rest.substr(9));
  // Each "\l" switch reads the rest as a HYPERLINK code again and marks a bookmark.
  std::string prefix;
  while (rest.starts_with("\\l")) {
    prefix += '#';
    rest = skip_white_space(rest.substr(2));
  }
  std::string_view target;
  if (rest.starts_with('"')) {
    rest.remove_prefix(1);
    target = rest.substr(0, rest.find('"'));
  } else if (rest.starts_with('\\')) {
    return std::nullopt;
  } else {
    std::size_t at = 0;
    while (at < rest.size()) {
      std::size_t next = at;
      if (encodings::is_unicode_white_space(encodings::next_code_point(rest, next))) break;
      at = next;
    }
    target = rest.substr(0, at);
  }
  if (target.empty()) return std::nullopt;
  return prefix + std::string(target);
}

}  // namespace quorvel::comparison::document::word97
