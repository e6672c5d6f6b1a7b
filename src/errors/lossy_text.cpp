/*
 * Makes paths and text fit to show in messages, by replacing invalid UTF-8 or by quoting and
 * escaping code point by code point.
 */
#include "errors/lossy_text.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "encodings/utf8.hpp"

namespace quorvel::errors {

std::string lossy_path(const std::filesystem::path& path) { return encodings::lossy_utf8(path.native()); }

namespace {

// Covers the controls below U+0020 and the range U+007F to U+009F; U+00A0, the no-break space, is
// left out.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::string quoted_literal(std::string_view text) { return quoted_literal(text, is_control); }

// The quote, the backslash and the four short escapes are handled before `escaped` is asked, so
// the predicate can't switch them off. `next_code_point` moves `i` forward, which is why the loop
// has no step of its own.
std::string quoted_literal(std::string_view text, bool (*escaped)(char32_t)) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = encodings::next_code_point(text, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (escaped(c)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else encodings::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel::errors
