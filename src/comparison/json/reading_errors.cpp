/*
 * Turns the place where reading JSON failed into a sentence with a side label, a line and a
 * column. The text is first copied with comments, trailing commas and numbers too large for a
 * double blanked out, and a strict syntax check of that copy then finds the first real error.
 * Blanking keeps each byte's offset, so a position found in the copy also holds in the original,
 * from which line, column and misused words are taken. The check's terse message is finally
 * exchanged for a plain sentence.
 */
#include "comparison/json/reading_errors.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "comparison/json/syntax.hpp"
#include "encodings/utf8.hpp"
#include "encodings/white_space.hpp"

namespace quorvel::comparison::json {

namespace {

constexpr std::string_view empty_template = "{} JSON: it is empty";
// The placeholders are filled in the order side, message, line, column.
constexpr std::string_view detail_template = "{} JSON: {} at line {}, column {}";
constexpr std::string_view word_template = "{} is not a JSON value; JSON writes null or a number instead";
constexpr std::string_view unexpected_text = "unexpected text";
constexpr std::string_view invalid_utf8_text = "a text value holds bytes that are not UTF-8";
constexpr std::string_view byte_order_mark = encodings::utf8_byte_order_mark;

// Whether nothing is left after leading U+FEFF characters and surrounding White_Space go.
bool is_blank_text(std::string_view text) noexcept {
  while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return encodings::trim_unicode_white_space_start(text).empty();
}

// The left side must match the messages of StrictCheck letter for letter. A message without a
// match is shown to the user as it is, so a reworded or new message needs its pair here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> plain_sentences{{
    {"expected `:`", "a colon (:) should follow the name"},
    {"expected `,` or `]`", "a comma or ] should come here"},
    {"expected `,` or `}`", "a comma or } should come here"},
    {"trailing characters", "more text follows the end of the JSON"},
    {"EOF while parsing a value", "the file ends where a value should be"},
    {"expected ident", "a word here should be true, false, or null"},
    {"expected value", "a value should be here"},
    {"trailing comma", "a comma comes before ] or } with nothing after it"},
    {"invalid escape", "a backslash starts an escape JSON does not have"},
    {"invalid number", "a number is written in a way JSON does not allow"},
    {"EOF while parsing a string", "the file ends inside a text value, before its closing quote"},
    {"EOF while parsing an object", "the file ends before an object is closed with }"},
    {"key must be a string", "a name must be written in double quotes"},
    {"EOF while parsing a list", "the file ends before a list is closed with ]"},
    {"control character (\\u0000-\\u001F) found while parsing a string",
     "a text value holds a line break or tab as it is; JSON writes them as \\n and \\t"},
}};

// The first error of a standard JSON syntax check: its message, the byte it is reported at, and
// whether it is one of the end-of-text errors.
struct StrictError {
  // Each message is a string literal, so the view stays valid after the check is gone.
  std::string_view message;
  std::size_t position = 0;
  bool at_end = false;
};

// A standard RFC 8259 syntax check of one value. It keeps its own stack of open containers, so
// any depth is checked without recursion.
class StrictCheck {
 public:
  explicit StrictCheck(std::string_view text) : t_(text) {}

  // Alternates between reading a value and handling what follows one. For `{"a":[1]}`, value()
  // opens the object and reads its name, then opens the list, then reads 1; after that `]` and `}`
  // each pop the stack, and the empty stack at the end of the text means success.
  std::optional<StrictError> run() {
    bool need_value = true;
    while (true) {
      if (need_value) {
        if (auto e = value()) return e;
        need_value = false;
        // value() has just opened a container that is not empty, so the next thing due is its
        // first value, not a comma or bracket.
        if (opened_) {
          opened_ = false;
          need_value = true;
        }
        continue;
      }
      skip_ws();
      // With no container open the single top value is complete, and only white space may follow
      // it.
      if (stack_.empty()) {
        if (pos_ != t_.size()) return at("trailing characters", pos_);
        return std::nullopt;
      }
      const bool list = stack_.back() == '[';
      if (eof()) return end(list ? "EOF while parsing a list" : "EOF while parsing an object");
      const char c = t_[pos_];
      if (c == (list ? ']' : '}')) {
        ++pos_;
        stack_.pop_back();
        continue;
      }
      if (c != ',') return at(list ? "expected `,` or `]`" : "expected `,` or `}`", pos_);
      ++pos_;
      skip_ws();
      if (eof()) return end("EOF while parsing a value");
      // Reported at the bracket, not at the comma before it.
      if (t_[pos_] == (list ? ']' : '}')) return at("trailing comma", pos_);
      if (!list) {
        if (auto e = key()) return e;
      }
      need_value = true;
    }
  }

 private:
  static StrictError at(std::string_view message, std::size_t position) { return {message, position, false}; }
  StrictError end(std::string_view message) const { return {message, t_.size(), true}; }
  bool eof() const { return pos_ >= t_.size(); }

  void skip_ws() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }

  // One value; an opened container is left on the stack with its first member's name read.
  std::optional<StrictError> value() {
    skip_ws();
    if (eof()) return end("EOF while parsing a value");
    const char c = t_[pos_];
    if (c == '[' || c == '{') {
      ++pos_;
      skip_ws();
      if (eof()) return end(c == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      // An empty container is complete at once and does not go on the stack.
      if (t_[pos_] == (c == '[' ? ']' : '}')) {
        ++pos_;
        return std::nullopt;
      }
      stack_.push_back(c);
      opened_ = true;
      if (c == '{') return key();
      return std::nullopt;
    }
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    if (c == 't') return ident("true");
    if (c == 'f') return ident("false");
    if (c == 'n') return ident("null");
    return at("expected value", pos_);
  }

  // Reads a name and its colon. The caller must have skipped white space and ruled out the end of
  // the text, since the first byte is read unchecked.
  std::optional<StrictError> key() {
    if (t_[pos_] != '"') return at("key must be a string", pos_);
    if (auto e = string()) return e;
    skip_ws();
    if (eof()) return end("EOF while parsing an object");
    if (t_[pos_] != ':') return at("expected `:`", pos_);
    ++pos_;
    return std::nullopt;
  }

  // Starts on the opening quote and, on success, leaves pos_ just after the closing one.
  std::optional<StrictError> string() {
    ++pos_;
    while (true) {
      if (eof()) return end("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      // The position given is that of the byte before the control character: with the quote at 0
      // and a line break at 2, it is 1.
      if (c < 0x20) return at("control character (\\u0000-\\u001F) found while parsing a string", pos_ == 0 ? 0 : pos_ - 1);
      if (c != '\\') {
        ++pos_;
        continue;
      }
      const std::size_t escape = pos_ + 1;
      if (escape >= t_.size()) return end("EOF while parsing a string");
      const char e = t_[escape];
      if (e == 'u') {
        for (std::size_t i = escape + 1; i < escape + 5; ++i) {
          if (i >= t_.size()) return end("EOF while parsing a string");
          if (!std::isxdigit(static_cast<unsigned char>(t_[i]))) return at("invalid escape", escape);
        }
        pos_ = escape + 5;
        continue;
      }
      if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return at("invalid escape", escape);
      pos_ = escape + 1;
    }
  }

  // At the end of the text the last byte is reported, so that the position still lies on the
  // number: `[1.` gives 2. The subtraction cannot wrap, because number() has already read at least
  // one byte.
  std::optional<StrictError> bad_number() const {
    return at("invalid number", eof() ? t_.size() - 1 : pos_);
  }

  bool digit() const { return !eof() && t_[pos_] >= '0' && t_[pos_] <= '9'; }

  std::optional<StrictError> number() {
    if (t_[pos_] == '-') ++pos_;
    if (!digit()) return bad_number();
    if (t_[pos_] == '0') {
      ++pos_;
      // A number may not go on with digits after a leading zero: `01` fails at its second digit.
      if (digit()) return bad_number();
    } else {
      while (digit()) ++pos_;
    }
    if (!eof() && t_[pos_] == '.') {
      ++pos_;
      if (!digit()) return bad_number();
      while (digit()) ++pos_;
    }
    if (!eof() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (!eof() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (!digit()) return bad_number();
      while (digit()) ++pos_;
    }
    return std::nullopt;
  }

  // Compares byte by byte, so `nul]` fails at the bracket. Letters after a complete word are not
  // looked at here; in `nulls` the final `s` fails in run() as text that may not follow a value.
  std::optional<StrictError> ident(std::string_view word) {
    for (char expected : word) {
      if (eof()) return end("EOF while parsing a value");
      if (t_[pos_] != expected) return at("expected ident", pos_);
      ++pos_;
    }
    return std::nullopt;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  std::vector<char> stack_;
  bool opened_ = false;
};

// The non-JSON words people write where a number belongs, and where the word starts.
std::optional<std::pair<std::string_view, std::size_t>> word_at(std::string_view text, std::size_t position) {
  // Three bytes is the length of the shortest word, `NaN`. The first test keeps the unsigned
  // subtraction from wrapping.
  if (position > text.size() || text.size() - position < 3) return std::nullopt;
  const std::string_view rest = text.substr(position);
  if (rest.starts_with("NaN")) return std::pair{std::string_view("NaN"), position};
  if (rest.starts_with("Infinity")) {
    // The strict check reads the minus sign as the start of a number and stops at the `I`. For
    // `[-Infinity]` that is offset 2, and stepping back to 1 puts the sign into the reported word.
    if (position > 0 && text[position - 1] == '-') return std::pair{std::string_view("-Infinity"), position - 1};
    return std::pair{std::string_view("Infinity"), position};
  }
  if (rest.starts_with("undefined")) return std::pair{std::string_view("undefined"), position};
  return std::nullopt;
}

}  // namespace

// Both results count from 1, and a position past the end is taken as the end. Columns count
// characters, not bytes: UTF-8 continuation bytes are skipped, so the byte after a two-byte
// character at the start of a line is in column 2.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t position) {
  position = std::min(position, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < position; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  return {line, column};
}

std::optional<std::string> plain_json_message(std::string_view message) {
  for (const auto& [strict, plain] : plain_sentences)
    if (strict == message) return std::string(plain);
  return std::nullopt;
}

std::string jsonc_as_json(std::string_view text) {
  std::string out(text);
  const std::size_t n = text.size();
  // The last significant byte seen. Starting it as `[` keeps a comma at the very start from being
  // taken for a trailing one.
  char last = '[';
  bool last_is_candidate = false;
  std::size_t candidate = 0;
  // Line breaks inside a comment are kept, so the copy has the same lines as the text.
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      std::size_t end = i + 2;
      while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      // A block comment that is not closed is blanked to the end of the text. The strict check
      // then runs into the end, and the reader's own position is the one reported.
      std::size_t end = n;
      if (n - i - 2 >= 2) {
        const auto close = text.find("*/", i + 2);
        if (close != std::string_view::npos) end = close + 2;
      }
      blank(i, end);
      i = end;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    // A comma directly before a closing bracket is only JSONC's.
    if ((c == ']' || c == '}') && last_is_candidate) out[candidate] = ' ';
    // White space and comments have left the loop turn before this point, so a comma stays a
    // candidate across them, and the next significant byte settles it either way.
    last_is_candidate = false;
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < n && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // A backslash as the last byte makes the scan step past the end, hence the limit.
      i = std::min(end + 1, n);
      last = '"';
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < n && syntax::is_scalar_byte(text[end])) ++end;
      // A number too large for a double becomes a zero of the same width: `1e999` turns into `0`
      // and four spaces.
      if (syntax::beyond_double(text.substr(i, end - i))) {
        out[i] = '0';
        blank(i + 1, end);
      }
      last = text[end - 1];
      i = end;
      continue;
    }
    if (c == ',') {
      // Only a comma that follows something can be a trailing one. The comma in `[,]` or `{"a":,}`
      // stays in place, so the strict check reports it.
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
  // When the blanked copy is not valid UTF-8, the text goes back unchanged, which has the same
  // length as well.
  return encodings::is_valid_utf8(out) ? out : std::string(text);
}

std::string invalid_json_detail(std::string_view text, std::string_view side_label, std::size_t position) {
  // Text without content has no useful line or column, so it gets a sentence of its own.
  if (is_blank_text(text)) return fmt::format(empty_template, side_label);
  const std::string blanked = jsonc_as_json(text);
  std::string message;
  const auto strict = StrictCheck(blanked).run();
  // The strict check found nothing wrong with the copy, so the reader's position stands, with a
  // general message.
  if (!strict) {
    message = unexpected_text;
  } else {
    // An end-of-text error says only that something is missing. The reader's position is kept for
    // it, because it can point at the cause, such as the start of an unclosed comment.
    if (!strict->at_end) position = strict->position;
    if (auto word = word_at(text, position)) {
      position = word->second;
      message = fmt::format(word_template, word->first);
    } else {
      message = plain_json_message(strict->message).value_or(std::string(strict->message));
    }
  }
  const auto [line, column] = line_and_column(text, position);
  return fmt::format(detail_template, side_label, message, line, column);
}

// The reader already knows the exact offending byte, so the strict check is not run here.
errors::AppError invalid_utf8_json(std::string_view text, std::string_view side_label, std::size_t position) {
  const auto [line, column] = line_and_column(text, position);
  return errors::AppError::with_text(errors::AppError::Kind::InvalidJson,
                                     fmt::format(detail_template, side_label, invalid_utf8_text, line, column));
}

errors::AppError invalid_json(std::string_view text, std::string_view side_label, std::size_t position) {
  return errors::AppError::with_text(errors::AppError::Kind::InvalidJson, invalid_json_detail(text, side_label, position));
}

}  // namespace quorvel::comparison::json
