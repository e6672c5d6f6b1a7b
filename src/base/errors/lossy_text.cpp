#include "base/errors/lossy_text.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utf16.h>

#include <cstdint>

#include "base/encodings/utf8.hpp"

namespace quorvel::errors {


std::string lower_first(std::string_view s) {
  if (s.empty()) return {};
  UChar32 c = 0;
  std::int32_t at = 0;
  U8_NEXT(s.data(), at, static_cast<std::int32_t>(s.size()), c);
  // U8_NEXT gives a negative value for malformed UTF-8.
  if (c < 0) return std::string(s);
  UChar source[2];
  std::int32_t source_len = 0;
  U16_APPEND_UNSAFE(source, source_len, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t lowered_len = u_strToLower(lowered, 8, source, source_len, "", &status);
  if (U_FAILURE(status) || lowered_len > 8) return std::string(s);
  char utf8[32];
  std::int32_t utf8_len = 0;
  u_strToUTF8(utf8, sizeof utf8, &utf8_len, lowered, lowered_len, &status);
  if (U_FAILURE(status)) return std::string(s);
  // The index now stands just past the first character, so for a text starting with C3 89 the rest
  // begins at byte 2.
  return std::string(utf8, static_cast<std::size_t>(utf8_len)) + std::string(s.substr(static_cast<std::size_t>(at)));
}

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool shown_escaped(char32_t value) {
  const auto category = u_charType(static_cast<UChar32>(value));
  // ICU counts the line and paragraph separators as printable, so they need a test of their own.
  return !u_isprint(static_cast<UChar32>(value)) || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string quoted_literal(std::string_view text) { return quoted_literal(text, is_control); }

std::string quoted_form(std::string_view text) { return quoted_literal(text, shown_escaped); }

std::string quoted_literal(std::string_view text, bool (*escaped)(char32_t)) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = encodings::next_code_point(text, i);
    // The short escapes come before the test, so they hold whichever test the caller passes.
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
