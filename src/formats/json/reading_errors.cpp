/*
 * Turns a text the JSON reader refused into one plain sentence with a line and column. A blank
 * text is answered at once; otherwise `jsonc_as_json` first blanks what only JSONC allows, and
 * `fault_in` runs the strict check on that copy to learn the reason and offset. The sentence then
 * comes from the word found there, such as NaN, or from the table by reason. The copy is as long
 * as the text, so an offset found in one holds in the other. `strict_fault_sentence` skips the
 * blanking.
 */
#include "formats/json/reading_errors.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "formats/json/syntax.hpp"
#include "formats/json/tokenizer.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::json {

namespace {

constexpr std::string_view empty_template = "{} JSON: it is empty";
constexpr std::string_view detail_template = "{} JSON: {} at line {}, column {}";
constexpr std::string_view word_template = "{} is not a JSON value; JSON writes null or a number instead";
constexpr std::string_view unexpected_text = "unexpected text";
constexpr std::string_view other_control_template =
    "a text value holds the control character U+{:04X} as it is; JSON writes it as \\u{:04x}";
constexpr std::string_view invalid_utf8_text = "a text value holds bytes that are not UTF-8";
constexpr std::string_view byte_order_mark = encodings::utf8_byte_order_mark;

// Whether nothing is left after leading U+FEFF characters and surrounding White_Space go.
bool is_blank_text(std::string_view text) noexcept {
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return encodings::trim_unicode_white_space_start(text).empty();
}

// The faults of the strict check: the standard wording of each, and its plain sentence.
struct Wording {
  syntax::Reason reason;
  std::string_view strict;
  std::string_view plain;
};

// `plain_sentence` looks rows up by reason and `plain_json_message` by the strict wording, which
// must match to the letter. The first row found wins, so neither key should repeat.
constexpr std::array<Wording, 15> wordings{{
    {syntax::Reason::ExpectedColon, "expected `:`", "a colon (:) should follow the name"},
    {syntax::Reason::ExpectedCommaOrBracket, "expected `,` or `]`", "a comma or ] should come here"},
    {syntax::Reason::ExpectedCommaOrBrace, "expected `,` or `}`", "a comma or } should come here"},
    {syntax::Reason::TrailingCharacters, "trailing characters", "more text follows the end of the JSON"},
    {syntax::Reason::EndInValue, "EOF while parsing a value", "the file ends where a value should be"},
    {syntax::Reason::ExpectedLiteral, "expected ident", "a word here should be true, false, or null"},
    {syntax::Reason::ExpectedValue, "expected value", "a value should be here"},
    {syntax::Reason::TrailingComma, "trailing comma", "a comma comes before ] or } with nothing after it"},
    {syntax::Reason::InvalidEscape, "invalid escape", "a backslash starts an escape JSON does not have"},
    {syntax::Reason::InvalidNumber, "invalid number", "a number is written in a way JSON does not allow"},
    {syntax::Reason::EndInString, "EOF while parsing a string", "the file ends inside a text value, before its closing quote"},
    {syntax::Reason::EndInObject, "EOF while parsing an object", "the file ends before an object is closed with }"},
    {syntax::Reason::NameNotString, "key must be a string", "a name must be written in double quotes"},
    {syntax::Reason::EndInArray, "EOF while parsing a list", "the file ends before a list is closed with ]"},
    {syntax::Reason::ControlCharacter, "control character (\\u0000-\\u001F) found while parsing a string",
     "a text value holds a line break or tab as it is; JSON writes them as \\n and \\t"},
}};

// The plain sentence for a fault of the strict check.
std::string_view plain_sentence(syntax::Reason reason) {
  for (const Wording& w : wordings)
    if (w.reason == reason) return w.plain;
  // Reached for a reason that has no row in the table.
  return unexpected_text;
}

// The sentence for a raw control character in a string that is not a line break or tab, which
// the usual sentence would misname; `before` is the byte just before it.
std::optional<std::string> other_control_character(std::string_view text, std::size_t before) {
  // The strict check reports the byte before the control character: when U+0001 follows `["a`, the
  // offset is 2 and the character is at 3.
  if (before + 1 >= text.size()) return std::nullopt;
  const auto c = static_cast<unsigned char>(text[before + 1]);
  if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') return std::nullopt;
  return fmt::format(other_control_template, c, c);
}

// The non-JSON words people write where a number belongs, and where the word starts.
std::optional<std::pair<std::string_view, std::size_t>> word_at(std::string_view text, std::size_t position) {
  // The first test keeps the subtraction from wrapping; three bytes is the length of NaN, the
  // shortest word.
  if (position > text.size() || text.size() - position < 3) return std::nullopt;
  const std::string_view rest = text.substr(position);
  if (rest.starts_with("NaN")) return std::pair{std::string_view("NaN"), position};
  if (rest.starts_with("Infinity")) {
    // The minus is taken as the start of a number and the fault falls on the `I`, so the sign is
    // looked for one byte back: in `{"a": -Infinity}` the word is found at 7 and reported at 6.
    if (position > 0 && text[position - 1] == '-') return std::pair{std::string_view("-Infinity"), position - 1};
    return std::pair{std::string_view("Infinity"), position};
  }
  if (rest.starts_with("undefined")) return std::pair{std::string_view("undefined"), position};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> plain_json_message(std::string_view message) {
  for (const Wording& w : wordings)
    if (w.strict == message) return std::string(w.plain);
  return std::nullopt;
}

// One forward pass. `last` is the latest byte that is neither white space nor comment, and starts
// as `[` so that a leading comma counts as having no value before it; `candidate` is the offset of
// a comma that proves trailing if a closing bracket comes next.
std::string jsonc_as_json(std::string_view text) {
  std::string out(text);
  const std::size_t n = text.size();
  char last = '[';
  bool last_is_candidate = false;
  std::size_t candidate = 0;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const std::size_t end = syntax::line_comment_end(text, i);
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = syntax::block_comment_end(text, i).value_or(n);
      blank(i, end);
      i = end;
      continue;
    }
    if (syntax::bytes::white_space(c)) {
      ++i;
      continue;
    }
    // A comma directly before a closing bracket is only JSONC's.
    if ((c == ']' || c == '}') && last_is_candidate) out[candidate] = ' ';
    last_is_candidate = false;
    if (c == '"') {
      // Strings are stepped over whole, so a `//` or `,]` inside one stays as it is.
      i = syntax::string_end(text, i).value_or(n);
      last = '"';
      continue;
    }
    if (c == '-' || syntax::bytes::digit(c)) {
      const std::size_t end = syntax::scalar_run_end(text, i + 1);
      // A number too large for a double is still well-formed, so it must not hide a later fault:
      // `-1e999` becomes `0` and five spaces.
      if (syntax::beyond_double(text.substr(i, end - i))) {
        out[i] = '0';
        blank(i + 1, end);
      }
      last = text[end - 1];
      i = end;
      continue;
    }
    if (c == ',') {
      // A comma with no value before it is a fault in JSONC too and must stay: in `[1,,]` the
      // second comma follows a comma, so it is no candidate, and the first ceased to be one when
      // the second was reached.
      if (last != ',' && last != ':' && last != '[' && last != '{') {
        last_is_candidate = true;
        candidate = i;
      }
      last = ',';
      ++i;
      continue;
    }
    last = c;
    ++i;
  }
  // Bytes that are not UTF-8 and were not blanked are still in `out`; the text then goes back as
  // it came, comments and trailing commas included.
  return encodings::is_valid_utf8(out) ? out : std::string(text);
}

namespace {

// What is wrong with a text that does not read, and where: the fault a strict reading of
// `strict_text` (the text itself, or its JSONC read as JSON, of the same length) finds first,
// the word that stands there, else `position`.
struct Fault {
  std::string message;
  std::size_t line;
  std::size_t column;
};

Fault fault_in(std::string_view text, std::string_view strict_text, std::size_t position) {
  std::string message(unexpected_text);
  if (const auto strict = syntax::strict_fault(strict_text)) {
    if (!strict->at_end()) position = strict->position;
    if (auto word = word_at(text, position)) {
      position = word->second;
      message = fmt::format(word_template, word->first);
    } else {
      message = plain_sentence(strict->reason);
      if (strict->reason == syntax::Reason::ControlCharacter)
        if (auto other = other_control_character(strict_text, strict->position)) message = std::move(*other);
    }
  }
  // Counted in the text itself, not the blanked copy, where a two-byte character in a comment has
  // become two spaces and would push the column one too far.
  const auto [line, column] = syntax::line_and_column(text, position);
  return {std::move(message), line, column};
}

}  // namespace

std::string invalid_json_detail(std::string_view text, std::string_view side_label, std::size_t position) {
  if (is_blank_text(text)) return fmt::format(empty_template, side_label);
  const Fault fault = fault_in(text, jsonc_as_json(text), position);
  return fmt::format(detail_template, side_label, fault.message, fault.line, fault.column);
}

std::string strict_fault_sentence(std::string_view text, std::size_t position) {
  if (is_blank_text(text)) return "it is empty";
  const Fault fault = fault_in(text, text, position);
  return fmt::format("{} at line {}, column {}", fault.message, fault.line, fault.column);
}

// Takes `position` as given, with no strict check that could name another fault first.
errors::AppError invalid_utf8_json(std::string_view text, std::string_view side_label, std::size_t position) {
  const auto [line, column] = syntax::line_and_column(text, position);
  return errors::AppError::with_text(errors::AppError::Kind::InvalidJson,
                                     fmt::format(detail_template, side_label, invalid_utf8_text, line, column));
}

errors::AppError invalid_json(std::string_view text, std::string_view side_label, std::size_t position) {
  return errors::AppError::with_text(errors::AppError::Kind::InvalidJson, invalid_json_detail(text, side_label, position));
}

}  // namespace quorvel::comparison::json
