/*
 * Turns arbitrary text into forms that CSV and Markdown readers show as plain text. The CSV
 * escaper copies byte by byte; the other escapers decode one character at a time, step on by the
 * length the decoder reports, and share the same helpers for control characters. Ordinary
 * characters are copied as their original bytes, while U+FFFD is written afresh wherever the
 * decoder yields it. No state is kept between calls.
 */
#include "core/export/report_escaping.hpp"

#include <algorithm>
#include <array>

#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"

namespace quorvel::export_ {

namespace {

constexpr char32_t CONTROL_PICTURES = 0x2400;
constexpr char32_t DELETE_PICTURE = 0x2421;
constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr std::string_view CARRIAGE_RETURN_MARK = "␍";
constexpr std::string_view LINE_FEED_MARK = "⏎";
constexpr std::string_view EMPTY_CODE = "—";
// Compared with the first character only, so "x=1" gets no apostrophe.
constexpr std::string_view FORMULA_STARTS = "=+-@\t\r";
constexpr std::string_view MARKDOWN_MARKS = "*[\\]_`|~@";
// Escaped only at position 0: "# head" becomes "\# head", while "a # b" stays as it is.
constexpr std::string_view LIST_MARKS = "#+-";
constexpr std::array<std::string_view, 3> LINKED_SCHEMES = {"http", "https", "ftp"};

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// The shown form of a control character (TAB, LF and CR are the caller's).
void append_shown_control(std::string& out, char32_t c) {
  // BEL, code 7, becomes U+2407.
  if (c < 0x20) encodings::append_utf8(out, CONTROL_PICTURES + c);
  else if (c == 0x7F) encodings::append_utf8(out, DELETE_PICTURE);
  else encodings::append_utf8(out, REPLACEMENT);
}

// Moves pos past a run of digits and tells whether there was at least one; without any, pos stays
// where it was.
bool ascii_digits(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  return pos > start;
}

// Only A to Z are folded, independent of the locale. Texts of different length are unequal.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A floating-point number as a number reader takes it: a sign, then digits with a fraction and
// an exponent, or inf, infinity or nan.
bool is_float_number(std::string_view text) {
  // Just one sign is dropped, so "+-5" still begins with a non-digit and is refused below.
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  for (const std::string_view word : {"inf", "infinity", "nan"})
    if (ascii_equal_ignoring_case(text, word)) return true;
  std::size_t pos = 0;
  const bool whole = ascii_digits(text, pos);
  bool fraction = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction = ascii_digits(text, pos);
  }
  // One side of the point is enough: "-.5" and "5." are numbers, "-" and "." are not.
  if (!whole && !fraction) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    // An exponent mark needs digits after it, so "-1e" is not a number and csv_escape guards it.
    if (!ascii_digits(text, pos)) return false;
  }
  // Anything left over makes it text: "-1+2" stops at the second sign and is refused.
  return pos == text.size();
}

}  // namespace

std::string csv_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 3);
  out += '"';
  // The first character is taken from the untrimmed text, the number test from the trimmed one.
  // "-12.5" starts like a formula but is a number and stays bare; "-" and "@user" get the
  // apostrophe. The empty check must come first, since front() needs a character.
  if (!text.empty() && FORMULA_STARTS.find(text.front()) != std::string_view::npos &&
      !is_float_number(encodings::trim(text)))
    out += '\'';
  for (const char c : text) {
    // The extra quote goes before the original one, so a"b is written as a""b between the outer
    // quotes.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    // TAB, LF and CR fall through to the last branch and are copied unchanged.
    if (is_control(c.code_point) && c.code_point != '\t' && c.code_point != '\n' && c.code_point != '\r')
      append_shown_control(out, c.code_point);
    else if (c.code_point == REPLACEMENT)
      encodings::append_utf8(out, REPLACEMENT);  // an invalid byte is shown as what it reads as
    else
      out.append(text.substr(pos, c.length));
    pos += c.length;
  }
  return out;
}

std::string markdown_code(std::string_view text) {
  if (text.empty()) return std::string(EMPTY_CODE);
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    if (c.code_point == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
      shown += CARRIAGE_RETURN_MARK;
      shown += LINE_FEED_MARK;
      pos += 2;
      continue;
    }
    if (c.code_point == '\n') shown += LINE_FEED_MARK;
    else if (c.code_point == '\r') shown += CARRIAGE_RETURN_MARK;
    else if (c.code_point != '\t' && is_control(c.code_point)) append_shown_control(shown, c.code_point);
    else if (c.code_point == REPLACEMENT) encodings::append_utf8(shown, REPLACEMENT);
    else shown.append(text.substr(pos, c.length));
    pos += c.length;
  }
  // Runs are counted in the shown text, because that is what the fence encloses. For "a``b" the
  // longest run is 2 and the fence has 3 backticks; without any backtick the fence is one.
  std::size_t longest = 0;
  for (std::size_t run = 0; const char c : shown) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // Without the blank, a backtick at either end would merge with the fence. It is put on both
  // sides even if only one needs it, since Markdown strips one blank from each side together.
  const std::string_view pad = shown.starts_with('`') || shown.ends_with('`') ? " " : "";
  std::string out;
  out.reserve(shown.size() + 2 * fence.size() + 2);
  out += fence;
  out += pad;
  out += shown;
  out += pad;
  out += fence;
  return out;
}

std::string markdown_text(std::string_view text) {
  // The dot of a leading number such as "1." would start an ordered list.
  std::size_t list_dot = std::string_view::npos;
  // For "12.5 percent" the digits end at position 2, so the dot there is the one escaped. Without
  // leading digits or a dot right after them, list_dot stays npos and matches no position.
  if (std::size_t digits = 0; ascii_digits(text, digits) && digits < text.size() && text[digits] == '.')
    list_dot = digits;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) {
    const encodings::CharacterAt c = encodings::character_at(text, pos);
    const char32_t cp = c.code_point;
    // Each break character gives its own blank, so CR LF becomes two.
    if (cp == '\n' || cp == '\r') {
      out += ' ';
    } else if (cp == '\t') {
      out += '\t';
    } else if (is_control(cp)) {
      append_shown_control(out, cp);
    } else if (cp == '&') {
      out += "&amp;";
    } else if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      // The ASCII check must precede the cast: U+012A cut down to one byte would look like an
      // asterisk.
      out += "&gt;";
    } else if (cp < 0x80 && MARKDOWN_MARKS.find(static_cast<char>(cp)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (pos == 0 && cp < 0x80 && LIST_MARKS.find(static_cast<char>(cp)) != std::string_view::npos) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '.' && (pos == list_dot || ends_with_word(out, "www"))) {
      out += "\\.";
    } else if (cp == ':' && std::ranges::any_of(LINKED_SCHEMES, [&](std::string_view s) { return ends_with_word(out, s); })) {
      out += "\\:";
    } else if (cp == REPLACEMENT) {
      encodings::append_utf8(out, REPLACEMENT);
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

bool ends_with_word(std::string_view text, std::string_view word) noexcept {
  // The size check guards the subtraction, which would otherwise wrap and make substr throw inside
  // a noexcept function. No word boundary is required, so "xhttp" ends with "http".
  return text.size() >= word.size() && ascii_equal_ignoring_case(text.substr(text.size() - word.size()), word);
}

}  // namespace quorvel::export_
