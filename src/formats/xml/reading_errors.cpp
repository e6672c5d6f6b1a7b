/*
 * Turns errors from the tokenizer, from attributes and from attribute values into one-line
 * messages. Each error function settles on a byte offset and a text, and message_at adds the side,
 * line and column. Unclosed quotes and references are looked up again in the source text for a
 * closer place or a name; kinds without their own wording keep the error's description.
 */
#include "formats/xml/reading_errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::comparison::xml {

namespace {

using pull::ErrorKind;

constexpr std::string_view unclosed_quote =
    "the quotation mark of an attribute value is never closed; add the closing one";

// Counts a form feed as space too, which pull::is_xml_space does not.
bool is_scan_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where an attribute value whose quotation mark never closes opens: the first value, from
// `from` on, whose closing mark is missing or lies beyond a "<".
std::size_t unclosed_quote_position(std::string_view document, std::size_t from) {
  if (from >= document.size()) return from;
  // True while only whitespace has followed an equals sign, so a quote elsewhere, such as the
  // apostrophe in don't, opens no value.
  bool after_equals = false;
  for (std::size_t p = from; p < document.size(); ++p) {
    const char c = document[p];
    if (c == '=') {
      after_equals = true;
    } else if (c == '"' || c == '\'') {
      if (!after_equals) continue;
      const auto close = document.find(c, p + 1);
      if (close == std::string_view::npos) return p;
      // A value cannot hold a raw "<", so a mark found beyond one belongs to later markup. If b='1
      // is left open and a later tag has d='2', the search stops at the mark after d, sees the "<"
      // between them and returns the mark after b.
      if (std::memchr(document.data() + p + 1, '<', close - p - 1) != nullptr) return p;
      p = close;
      after_equals = false;
    } else if (!is_scan_space(c)) {
      after_equals = false;
    }
  }
  return from;
}

}  // namespace

std::string reference_name_after(std::string_view text, std::size_t ampersand) {
  std::string name;
  std::size_t pos = ampersand + 1;
  while (pos < text.size()) {
    const auto at = pos;
    const char32_t c = encodings::next_code_point(text, pos);
    const bool ascii = c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#');
    // The first character that cannot belong ends the name. A blank right after the "&" therefore
    // gives an empty name, which callers report as a lone ampersand.
    if (!ascii && (c < 0x80 || !encodings::is_alphanumeric(c))) break;
    if (c == 0xFFFD && !encodings::utf8_step(text, at).valid) break;
    encodings::append_utf8(name, c);
  }
  return name;
}

std::string message_at(std::string_view side, std::string_view document, std::size_t offset, std::string_view text) {
  const auto at = encodings::line_and_column(document, offset);
  return fmt::format("{} XML at line {}, column {}: {}", side, at.line, at.column, text);
}

std::string parser_error(std::string_view side, std::string_view document, const pull::Error& error) {
  switch (error.kind) {
    case ErrorKind::unclosed_single_quoted_value:
    case ErrorKind::unclosed_double_quoted_value:
      // The tokenizer reports the start of the tag; the scan goes on from there to the quote
      // itself.
      return message_at(side, document, unclosed_quote_position(document, error.position), unclosed_quote);
    case ErrorKind::unmatched_end_tag:
      return message_at(side, document, error.position,
                        fmt::format("</{}> closes no element that is open", encodings::lossy_utf8(error.found)));
    case ErrorKind::mismatched_end_tag:
      return message_at(side, document, error.position,
                        fmt::format("the element <{}> is closed by </{}>", encodings::lossy_utf8(error.expected),
                                    encodings::lossy_utf8(error.found)));
    case ErrorKind::unclosed_reference: {
      std::string text = std::string(lone_ampersand);
      if (error.position < document.size() && document[error.position] == '&') {
        const auto name = reference_name_after(document, error.position);
        if (!name.empty()) text = fmt::format("the reference &{} has no ; at its end", name);
      }
      return message_at(side, document, error.position, text);
    }
    default:
      return message_at(side, document, error.position, encodings::lossy_utf8(error.description()));
  }
}

std::string attribute_error(std::string_view side, std::string_view document, std::size_t tag_content,
                            const pull::AttributeError& error) {
  return message_at(side, document, tag_content + error.position, error.description());
}

std::string value_error(std::string_view side, std::string_view document, std::string_view raw,
                        const pull::ValueError& error) {
  // An offset within raw; kinds that do not set it point at the start of the value.
  std::size_t e = 0;
  std::string text;
  switch (error.kind) {
    case pull::ValueErrorKind::unknown_entity:
      // For this kind begin is the first byte of the name, so one is taken off to reach the "&":
      // in x&y;z, 2 becomes 1. Zero stays, since subtracting from it would wrap.
      e = error.begin == 0 ? 0 : error.begin - 1;
      text = fmt::format("the entity &{}; is not declared", encodings::lossy_utf8(error.name));
      break;
    case pull::ValueErrorKind::unclosed_reference: {
      e = error.begin;
      const auto name = reference_name_after(raw, error.begin);
      text = name.empty() ? std::string(lone_ampersand) : fmt::format("the reference &{} has no ; at its end", name);
      break;
    }
    case pull::ValueErrorKind::invalid_character_reference:
      e = error.begin;
      text = error.description();
      break;
    default:
      text = error.description();
      break;
  }
  // raw is located by its address, so a copy or text from elsewhere has no line or column and the
  // message names only the side. An empty raw is treated the same way.
  const auto inside = !raw.empty() && raw.data() >= document.data() &&
                      raw.data() + raw.size() <= document.data() + document.size();
  if (!inside) return fmt::format("{} XML: {}", side, text);
  return message_at(side, document, static_cast<std::size_t>(raw.data() - document.data()) + e, text);
}

}  // namespace quorvel::comparison::xml
