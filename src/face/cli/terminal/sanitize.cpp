/*
 * Decodes text one code point at a time and encodes each again, swapping those a terminal would
 * act on for visible forms; sanitize_terminal drives the loop and append_safe picks the form.
 */
#include "face/cli/terminal/sanitize.hpp"

#include <fmt/format.h>

#include "base/encodings/utf8.hpp"

namespace quorvel::cli::terminal {

namespace {

constexpr char32_t LINE_BREAK_SYMBOL = 0x21B5;
constexpr char32_t ESCAPE_SYMBOL = 0x241B;
constexpr char32_t CONTROL_PICTURES = 0x2400;
constexpr char32_t DELETE_SYMBOL = 0x2421;
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_bidi_control(char32_t value) noexcept {
  return (value >= 0x202A && value <= 0x202E) || (value >= 0x2066 && value <= 0x2069);
}

void append_safe(std::string& out, char32_t value) {
  // Line feed, escape and tab lie below 0x20, so their branches must come before the general
  // control branch.
  if (value == U'\n' || value == 0x2028 || value == 0x2029) {
    encodings::append_utf8(out, LINE_BREAK_SYMBOL);
  } else if (value == 0x1B) {
    encodings::append_utf8(out, ESCAPE_SYMBOL);
  } else if (value == U'\t') {
    out.push_back('\t');
  } else if (value < 0x20) {
    // The pictures run parallel to the controls: carriage return, 0x0D, becomes 0x2400 + 0x0D =
    // 0x240D.
    encodings::append_utf8(out, CONTROL_PICTURES + value);
  } else if (value == 0x7F) {
    encodings::append_utf8(out, DELETE_SYMBOL);
  } else if (value >= 0x80 && value <= 0x9F) {
    encodings::append_utf8(out, REPLACEMENT_CHARACTER);
  } else if (is_bidi_control(value)) {
    out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(value));
  } else {
    encodings::append_utf8(out, value);
  }
}

}  // namespace

std::string sanitize_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The header has no increment: the loop ends only because next_code_point moves i forward.
  for (std::size_t i = 0; i < text.size();) {
    // Texts are UTF-8 by contract; a stray invalid byte still must not reach the terminal raw.
    append_safe(out, encodings::next_code_point(text, i));
  }
  return out;
}

}  // namespace quorvel::cli::terminal
