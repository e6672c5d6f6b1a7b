/*
 * Turns text into HTML in three ways that share one walk over the characters. The walk copies
 * harmless runs at once and asks a callback about each remaining character; the callbacks differ
 * in how they show control characters and in which line breaks, apostrophes and invisible marks
 * they let through. Each callback tries the markup characters first. The append forms add to a
 * string the caller already has, and the other forms wrap the same work in a new string.
 */
#include "face/report_render/html_escaping.hpp"

#include <cstdint>
#include <iterator>

#include <fmt/format.h>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::report {

namespace {

// Added to a control code below 0x20 it gives that code's picture: 0x1B becomes 0x241B.
constexpr char32_t CONTROL_PICTURES = 0x2400;
// DEL needs a constant of its own, as 0x2400 + 0x7F would be 0x247F, which is not its picture.
constexpr char32_t DELETE_PICTURE = 0x2421;
constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;
constexpr std::string_view BOM_MARK = "<span class=\"ctl\">[BOM]</span>";
// Pads to four hex digits, so 0x07 reads U+0007, and longer codes are written in full.
constexpr auto CODE_MARK = "[U+{:04X}]";
constexpr auto CODE_SPAN = "<span class=\"ctl\">[U+{:04X}]</span>";

bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9F; }
bool is_direction_mark(char32_t c) { return c == 0x200E || c == 0x200F; }
bool is_embedding_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Whether an ASCII byte needs no care in any of the escapers: printable and no markup.
constexpr bool plain_byte(unsigned char b) {
  return b >= 0x20 && b < 0x7F && b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
}

// Walks the text: runs of plain bytes are copied at once, every other character goes to `one`,
// which appends its form and returns false to copy it as it is (invalid bytes read as U+FFFD).
template <typename One>
void escape_with(std::string& out, std::string_view text, One&& one) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run = pos;
    while (run < text.size() && plain_byte(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) break;
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    if (!one(c.code_point)) {
      // Invalid bytes arrive here as U+FFFD and must not be copied, or the output would stop being
      // valid UTF-8. A real U+FFFD in the text takes the same branch and comes out unchanged.
      if (c.code_point == REPLACEMENT) encodings::append_utf8(out, REPLACEMENT);
      else out.append(text.substr(pos, c.length));
    }
    // The walk moves on by the length of the character just read, so that length must never be 0.
    pos += c.length;
  }
}

// Returns true once it has appended an entity, which tells the walk not to copy the character as
// well. With apostrophe false, a single quote is left to the caller.
bool markup_entity(std::string& out, char32_t c, bool apostrophe) {
  switch (c) {
    case '&': out += "&amp;"; return true;
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    case '"': out += "&quot;"; return true;
    case '\'':
      if (!apostrophe) return false;
      out += "&#39;";
      return true;
    default: return false;
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  escape_with(out, text, [&](char32_t c) {
    if (markup_entity(out, c, true)) return true;
    // Has to stand before the test for codes below 0x20, which would otherwise turn these three
    // into pictures.
    if (c == '\t' || c == '\n' || c == '\r') return false;
    if (c < 0x20) {
      encodings::append_utf8(out, CONTROL_PICTURES + c);
      return true;
    }
    if (c == 0x7F) {
      encodings::append_utf8(out, DELETE_PICTURE);
      return true;
    }
    // The first range holds the line and paragraph separators along with the embedding controls,
    // which would act on the page unseen. The cast lets fmt print the code as a number.
    if (is_c1(c) || is_direction_mark(c) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      fmt::format_to(std::back_inserter(out), CODE_MARK, static_cast<std::uint32_t>(c));
      return true;
    }
    return false;
  });
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void append_escaped_text(std::string& out, std::string_view line) {
  escape_with(out, line, [&](char32_t c) {
    if (markup_entity(out, c, true)) return true;
    // The input is one line, so of the control characters only the tab is kept; a carriage return
    // or line feed is marked.
    if (c == '\t') return false;
    // A byte order mark matches none of the tests below and would be copied without being visible.
    if (c == BYTE_ORDER_MARK) {
      out += BOM_MARK;
      return true;
    }
    if (c < 0x20 || c == 0x7F || is_c1(c) || is_direction_mark(c) || is_embedding_control(c)) {
      fmt::format_to(std::back_inserter(out), CODE_SPAN, static_cast<std::uint32_t>(c));
      return true;
    }
    return false;
  });
}

std::string escape_text(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  append_escaped_text(out, line);
  return out;
}

}  // namespace quorvel::report

namespace quorvel::export_ {

// Uses helpers from the unnamed namespace inside report, which works because both are in the same
// source file. Single quotes stay as they are, so the result does not suit an attribute in single
// quotes.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  report::escape_with(out, text, [&](char32_t c) {
    if (report::markup_entity(out, c, false)) return true;
    if (c == '\t' || c == '\n' || c == '\r') return false;
    if (c < 0x20) {
      encodings::append_utf8(out, report::CONTROL_PICTURES + c);
      return true;
    }
    if (c == 0x7F) {
      encodings::append_utf8(out, report::DELETE_PICTURE);
      return true;
    }
    // Unlike the other two escapers, this one loses the code: U+0085 comes out as U+FFFD.
    // Direction marks and line separators pass unchanged.
    if (report::is_c1(c)) {
      encodings::append_utf8(out, report::REPLACEMENT);
      return true;
    }
    return false;
  });
  return out;
}

}  // namespace quorvel::export_
