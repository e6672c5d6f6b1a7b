/*
 * Writes a text as a double-quoted literal, one code point at a time: short escapes for a few
 * characters, hex escapes for those shown_escaped picks, plain UTF-8 for the rest.
 */
#include "cli/quoted_form.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cstdint>

#include "encodings/utf8.hpp"

namespace quorvel::cli {

namespace {

bool shown_escaped(char32_t value) noexcept {
  const auto category = u_charType(static_cast<UChar32>(value));
  // ICU counts the line and paragraph separators as printable, so they need their own tests.
  return !u_isprint(static_cast<UChar32>(value)) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    // Moves i forward; the loop has no step of its own.
    const char32_t value = encodings::next_code_point(text, i);
    switch (value) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (shown_escaped(value)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(value));
        } else {
          encodings::append_utf8(out, value);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel::cli
