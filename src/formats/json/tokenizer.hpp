#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/json/syntax.hpp"
#include "base/encodings/utf8.hpp"

// The one tokenizer of JSON and JSONC text. The reader, the outline and the strict check behind
// the reading errors all pull their tokens from it, so they agree on the grammar by construction
// and differ only in what they build. It keeps its own stack of open containers, so it checks
// structure as well as tokens, at any depth, without recursion.

namespace quorvel::comparison::json::syntax {

namespace bytes {

constexpr auto table(bool (*test)(unsigned char)) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = test(static_cast<unsigned char>(c));
  return t;
}

// Bytes that end a run of a string's plain bytes.
inline constexpr auto string_stop = table([](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; });
// Bytes of a scalar run: ASCII letters, digits, "+", "-" and ".".
inline constexpr auto scalar = table([](unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
});

inline bool digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool hex_digit(char c) noexcept { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool white_space(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// Bytes that may start a gap: whitespace, and "/" of a comment.
inline constexpr auto gap_start =
    table([](unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '/'; });

}  // namespace bytes

// The end of the line comment ("//") at `pos`: its line feed or carriage return, or the end.
inline std::size_t line_comment_end(std::string_view text, std::size_t pos) noexcept {
  pos += 2;
  while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

// Just past the "*/" that closes the block comment ("/*") at `pos`; none when the comment is
// not closed, or fewer than two bytes follow its "/*".
inline std::optional<std::size_t> block_comment_end(std::string_view text, std::size_t pos) noexcept {
  if (text.size() - pos - 2 < 2) return std::nullopt;
  const auto close = text.find("*/", pos + 2);
  if (close == std::string_view::npos) return std::nullopt;
  return close + 2;
}

// The end of the gap (whitespace and comments) that starts at `pos`; `comment_seen` is set when a
// comment, also an unterminated one, was met. An unterminated block comment ends the gap at its "/".
inline std::size_t gap_end(std::string_view text, std::size_t pos, bool& comment_seen) noexcept {
  const std::size_t n = text.size();
  while (pos < n) {
    const char c = text[pos];
    if (bytes::white_space(c)) {
      ++pos;
      continue;
    }
    if (c != '/' || pos + 1 >= n) return pos;
    if (text[pos + 1] == '/') {
      comment_seen = true;
      pos = line_comment_end(text, pos);
      continue;
    }
    if (text[pos + 1] != '*') return pos;
    comment_seen = true;
    const auto end = block_comment_end(text, pos);
    if (!end) return pos;
    pos = *end;
  }
  return pos;
}

// Just past the closing quote of the string whose opening quote is at `open`, a backslash
// skipping the byte after it, and nothing checked; none when the text ends first.
inline std::optional<std::size_t> string_end(std::string_view text, std::size_t open) noexcept {
  std::size_t i = open + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return i + 1;
    i += c == '\\' ? 2 : 1;
  }
  return std::nullopt;
}

// Where the run of a string's plain bytes from `i` ends: at its first quote, backslash or control
// byte, or at `n`. `high` becomes the first byte from 0x80 up met on the way, unless it already
// holds an earlier one, so that a string's UTF-8 is checked once, in a block, when it closes.
inline std::size_t string_run_end(const char* data, std::size_t i, std::size_t n, std::size_t& high) noexcept {
#if defined(__SSE2__)
  // Sixteen bytes at a time: non-ASCII text no longer ends the run at every character.
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, backslashes)), controls);
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
    auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (stop != 0) highs &= (stop & (0U - stop)) - 1;  // only the bytes before the first stop
    if (highs != 0 && high == std::string_view::npos) high = i + static_cast<std::size_t>(__builtin_ctz(highs));
    if (stop != 0) return i + static_cast<std::size_t>(__builtin_ctz(stop));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (bytes::string_stop[c]) return i;
    if (c >= 0x80 && high == std::string_view::npos) high = i;
  }
  return i;
}

// The end of the scalar run that starts at `pos`.
inline std::size_t scalar_run_end(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size() && bytes::scalar[static_cast<unsigned char>(text[pos])]) ++pos;
  return pos;
}

// The JSON number grammar read from `start`: optional "-", "0" or a digit 1 to 9 followed by
// digits, optionally "." and digits, optionally "e" or "E", a sign and digits. `end` is just past
// the number when it is `valid`, else the byte that breaks the grammar (the text's end included).
struct NumberScan {
  std::size_t end = 0;
  bool valid = false;
  bool integral = false;  // neither fraction nor exponent
};

inline NumberScan scan_number(std::string_view text, std::size_t start) noexcept {
  const std::size_t n = text.size();
  std::size_t i = start;
  auto digits = [&] {
    while (i < n && bytes::digit(text[i])) ++i;
  };
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !bytes::digit(text[i])) return {i, false, false};
  if (text[i] == '0') {
    ++i;
    if (i < n && bytes::digit(text[i])) return {i, false, false};
  } else {
    digits();
  }
  bool integral = true;
  if (i < n && text[i] == '.') {
    integral = false;
    ++i;
    if (i >= n || !bytes::digit(text[i])) return {i, false, false};
    digits();
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    integral = false;
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !bytes::digit(text[i])) return {i, false, false};
    digits();
  }
  return {i, true, integral};
}

// The two grammars the tokenizer reads.
enum class Dialect : std::uint8_t {
  // The reader's: comments in gaps and trailing commas allowed (both noted as lenient), scalars
  // read as whole runs of letters, digits, "+", "-" and ".", strings checked as UTF-8, nesting
  // limited to 500 levels.
  Jsonc,
  // Standard JSON checked byte by byte, as the reading errors need it: each fault at the byte
  // where it shows, strings checked for escapes and raw control characters but not decoded, no
  // nesting limit.
  Strict,
};

enum class TokenKind : std::uint8_t {
  String,
  Name,  // a member name; its ":" is read with the next token
  Number,
  True,
  False,
  Null,
  ArrayOpen,
  ObjectOpen,
  ArrayClose,
  ObjectClose,
  End,     // the document is whole
  Failed,  // see Tokenizer::failure
};

inline constexpr std::size_t no_comma = std::string_view::npos;

struct Token {
  TokenKind kind = TokenKind::Failed;
  // String and Name: a backslash or a control byte stands between the quotes, so the text must be
  // decoded. Number: neither fraction nor exponent.
  bool flag = false;
  std::size_t start = 0;  // a string's opening quote, a scalar's first byte, a bracket
  std::size_t end = 0;    // just past it
  // Within a container: the comma between the previous child and this token; for a closing
  // bracket, a trailing comma.
  std::size_t comma = no_comma;
};

// A text read piece by piece, of which a tokenizer holds only a window: the bytes from the start
// of the token being read to as far as has been read.
class TextSupply {
 public:
  // The bytes at hand.
  virtual std::string_view window() const noexcept = 0;
  // No more bytes follow the window (the text has ended, or reading it failed).
  virtual bool complete() const noexcept = 0;
  // Drops the window's bytes before `from` and reads more: the window grows past what was kept,
  // or the supply becomes complete.
  virtual void extend(std::size_t from) = 0;

 protected:
  ~TextSupply() = default;
};

template <Dialect dialect>
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, std::size_t start = 0) noexcept : text_(text), pos_(start) {}
  // Tokens of a text read through a window. Token positions are offsets into `text()` as it stands
  // when the token is given; failure positions are offsets into the whole text.
  explicit Tokenizer(TextSupply& supply) noexcept
      : text_(supply.window()), pos_(0), supply_(&supply), complete_(supply.complete()) {}

  // The next token. After End or Failed it gives the same again.
  //
  // In a window, a token is taken only when the bytes after it could not change it: a string or
  // bracket ends at its own last byte, a scalar where another byte follows it. A failure or the
  // end of the document counts only once the window holds the rest of the text. Otherwise the
  // token is read again, from where it started, in a longer window.
  Token next() {
    if (complete_) return scan();
    return next_in_window();
  }

  // The text the positions of the last token point into.
  std::string_view text() const noexcept { return text_; }

  // Why the last token was Failed.
  const Failure& failure() const noexcept { return failure_; }
  // Whether a comment or a trailing comma was met so far.
  bool lenient() const noexcept { return lenient_; }

  // The text of a String or Name token: taken as it is when it needs no decoding, else decoded;
  // false, and the reading fails at the opening quote, when it does not decode.
  bool decode(const Token& token, std::string& out) {
    if (!token.flag) {
      out.assign(text_.data() + token.start + 1, token.end - token.start - 2);
      return true;
    }
    auto decoded = string_value(text_.substr(token.start, token.end - token.start));
    if (!decoded) {
      fail(Reason::UndecodableString, token.start);
      return false;
    }
    out = std::move(*decoded);
    return true;
  }

 private:
  Token scan() {
    std::size_t comma = no_comma;
    switch (expect_) {
      case Expect::Document:
        skip_gap();
        break;
      case Expect::FirstChild:
        skip_gap();
        if (at_end()) return fail_in_container();
        if (peek() == closer_) return close(no_comma);
        if (in_object()) return name(no_comma);
        break;
      case Expect::Colon:
        skip_gap();
        if (at_end()) return fail_at_end(Reason::EndInObject);
        if (peek() != ':') return fail_here(Reason::ExpectedColon);
        ++pos_;
        skip_gap();
        break;
      case Expect::AfterChild:
        skip_gap();
        if (at_end()) return fail_in_container();
        if (peek() == closer_) return close(no_comma);
        if (peek() != ',') return fail_here(in_object() ? Reason::ExpectedCommaOrBrace : Reason::ExpectedCommaOrBracket);
        comma = pos_++;
        skip_gap();
        if (at_end()) return fail_at_end(Reason::EndInValue);
        if (peek() == closer_) {
          if constexpr (!jsonc) return fail_here(Reason::TrailingComma);
          lenient_ = true;
          return close(comma);
        }
        if (in_object()) return name(comma);
        break;
      case Expect::DocumentEnd:
        skip_gap();
        if (!at_end()) return fail_here(Reason::TrailingCharacters);
        expect_ = Expect::Nothing;
        [[fallthrough]];
      case Expect::Nothing:
        return failed_ ? failed_token() : Token{TokenKind::End, false, pos_, pos_, no_comma};
    }
    return value(comma);
  }

  // Out of line, with one token object throughout, so that the token is built where the caller
  // wants it: a copy of one written in parts waits for the parts.
  [[gnu::noinline]] Token next_in_window() {
    Resume resume{pos_, expect_, lenient_};
    Token token = scan();
    while (!complete_ && cut_by_window(token)) {
      extend_from(resume);
      token = scan();
    }
    return token;
  }

  bool cut_by_window(const Token& token) const noexcept {
    switch (token.kind) {
      case TokenKind::Number:
      case TokenKind::True:
      case TokenKind::False:
      case TokenKind::Null: return pos_ >= text_.size();
      case TokenKind::End:
      case TokenKind::Failed: return true;
      default: return false;
    }
  }

  enum class Expect : std::uint8_t { Document, FirstChild, Colon, AfterChild, DocumentEnd, Nothing };

  // What a token read in a window starts from, to read it again in a longer one.
  struct Resume {
    std::size_t pos;
    Expect expect;
    bool lenient;
  };

  // Back to where the token started, which becomes the window's first byte.
  void extend_from(Resume& resume) {
    expect_ = resume.expect;
    lenient_ = resume.lenient;
    failed_ = false;
    supply_->extend(resume.pos);
    text_ = supply_->window();
    base_ += resume.pos;
    pos_ = resume.pos = 0;
    complete_ = supply_->complete();
  }

  static constexpr bool jsonc = dialect == Dialect::Jsonc;

  Token fail(Reason reason, std::size_t position) {
    failure_ = {base_ + position, reason};
    failed_ = true;
    expect_ = Expect::Nothing;
    return failed_token();
  }

  Token failed_token() const noexcept {
    const std::size_t at = failure_.position - base_;
    return {TokenKind::Failed, false, at, at, no_comma};
  }
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  char peek() const noexcept { return text_[pos_]; }
  bool in_object() const noexcept { return closer_ == '}'; }
  Token fail_here(Reason reason) { return fail(reason, pos_); }
  Token fail_at_end(Reason reason) { return fail(reason, text_.size()); }
  Token fail_in_container() { return fail_at_end(in_object() ? Reason::EndInObject : Reason::EndInArray); }

  [[gnu::always_inline]] void skip_gap() noexcept {
    // Most tokens follow each other without a gap, or after one space.
    if (pos_ < text_.size() && !bytes::gap_start[static_cast<unsigned char>(text_[pos_])]) return;
    if (pos_ + 1 < text_.size() && text_[pos_] == ' ' && !bytes::gap_start[static_cast<unsigned char>(text_[pos_ + 1])]) {
      ++pos_;
      return;
    }
    if constexpr (jsonc) {
      pos_ = gap_end(text_, pos_, lenient_);
    } else {
      while (pos_ < text_.size() && bytes::white_space(text_[pos_])) ++pos_;
    }
  }

  Token name(std::size_t comma) {
    if (peek() != '"') return fail_here(Reason::NameNotString);
    Token name = quoted(TokenKind::Name, comma);
    if (name.kind == TokenKind::Name) expect_ = Expect::Colon;
    return name;
  }

  // A value starts at the position (its gap skipped). Inlined: next() is the only caller, and the
  // reader's time goes here.
  [[gnu::always_inline]] Token value(std::size_t comma) {
    if (at_end()) return fail_at_end(Reason::EndInValue);
    const char c = peek();
    Token token;
    if (c == '"') {
      token = quoted(TokenKind::String, comma);
    } else if (c == '[' || c == '{') {
      return open(c == '[' ? TokenKind::ArrayOpen : TokenKind::ObjectOpen, comma);
    } else {
      token = scalar(comma);
    }
    if (token.kind != TokenKind::Failed) after_value();
    return token;
  }

  void after_value() noexcept { expect_ = closer_ == 0 ? Expect::DocumentEnd : Expect::AfterChild; }

  Token open(TokenKind kind, std::size_t comma) {
    if constexpr (jsonc) {
      if (open_.size() >= depth_limit) return fail_here(Reason::TooDeep);
    }
    open_.push_back(closer_);
    closer_ = kind == TokenKind::ArrayOpen ? ']' : '}';
    expect_ = Expect::FirstChild;
    const std::size_t at = pos_++;
    return {kind, false, at, at + 1, comma};
  }

  Token close(std::size_t comma) {
    const TokenKind kind = closer_ == ']' ? TokenKind::ArrayClose : TokenKind::ObjectClose;
    closer_ = open_.back();
    open_.pop_back();
    after_value();
    const std::size_t at = pos_++;
    return {kind, false, at, at + 1, comma};
  }

  // Inlined, as is `scalar`: a token handed back through memory would be copied through a stack
  // slot whose parts were written separately, which stalls the load of the whole.
  [[gnu::always_inline]] Token quoted(TokenKind kind, std::size_t comma) {
    const std::size_t open = pos_;
    const std::size_t n = text_.size();
    std::size_t i = open + 1;
    // The string's first non-ASCII byte: from there to its end its bytes must be UTF-8, and the
    // first that is not is where the reading fails, as a walk through its characters would find.
    std::size_t high = std::string_view::npos;
    bool escaped = false;
    while (true) {
      i = string_run_end(text_.data(), i, n, high);
      if (i >= n) {
        if constexpr (jsonc) {
          if (const std::size_t bad = first_not_utf8(high, n); bad != n) return fail(Reason::InvalidUtf8, bad);
        }
        return fail_at_end(Reason::EndInString);
      }
      const char c = text_[i];
      if (c == '"') break;
      escaped = true;
      if constexpr (jsonc) {
        // An escaped non-ASCII byte is left to the UTF-8 check; the escape fails when decoded.
        i += c == '\\' && i + 1 < n && static_cast<unsigned char>(text_[i + 1]) < 0x80 ? 2 : 1;
      } else {
        // A raw control character is reported at the byte before it.
        if (c != '\\') return fail(Reason::ControlCharacter, i - 1);
        if (!strict_escape(i)) return failed_token();
      }
    }
    if constexpr (jsonc) {
      if (const std::size_t bad = first_not_utf8(high, i); bad != i) return fail(Reason::InvalidUtf8, bad);
    }
    pos_ = i + 1;
    return {kind, escaped, open, pos_, comma};
  }

  // The first byte from `from` to `end` that is not UTF-8, or `end`; `from` is none when the
  // string held no byte from 0x80 up. Escapes are ASCII, so they never split a character.
  std::size_t first_not_utf8(std::size_t from, std::size_t end) noexcept {
    if (from == std::string_view::npos || (from >= utf8_from_ && end <= utf8_end_)) return end;
    // The first string with such a byte checks the whole rest of a text held whole in one pass,
    // which costs less than a check of each string after it; a string's bytes from its first
    // such byte to its closing quote start and end on characters, so those inside the valid
    // stretch are UTF-8 themselves.
    if (supply_ == nullptr && utf8_from_ == std::string_view::npos) {
      utf8_from_ = from;
      utf8_end_ = from + encodings::valid_utf8_prefix(text_.substr(from));
      if (end <= utf8_end_) return end;
    }
    return from + encodings::valid_utf8_prefix(text_.substr(from, end - from));
  }

  // Moves `i` from a backslash past its escape; false when the escape fails the reading.
  bool strict_escape(std::size_t& i) {
    const std::size_t n = text_.size();
    const std::size_t escape = i + 1;
    if (escape >= n) return fail_at_end(Reason::EndInString), false;
    const char e = text_[escape];
    if (e == 'u') {
      for (std::size_t k = escape + 1; k < escape + 5; ++k) {
        if (k >= n) return fail_at_end(Reason::EndInString), false;
        if (!bytes::hex_digit(text_[k])) return fail(Reason::InvalidEscape, escape), false;
      }
      i = escape + 5;
      return true;
    }
    if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return fail(Reason::InvalidEscape, escape), false;
    i = escape + 1;
    return true;
  }

  [[gnu::always_inline]] Token scalar(std::size_t comma) {
    if constexpr (jsonc) {
      // The whole run must be one literal or one number: read that, then see the run end there.
      const std::size_t start = pos_;
      const char c = peek();
      TokenKind kind = TokenKind::Failed;
      bool integral = false;
      std::size_t end = start;
      if (c == '-' || bytes::digit(c)) {
        const NumberScan number = scan_number(text_, start);
        if (number.valid) kind = TokenKind::Number;
        integral = number.integral;
        end = number.end;
      } else if (const auto word = literal_at(start)) {
        kind = *word;
        end = start + (kind == TokenKind::False ? 5 : 4);
      }
      pos_ = scalar_run_end(text_, end);
      if (kind == TokenKind::Failed || pos_ != end) return fail_here(Reason::NotAValue);
      return {kind, integral, start, pos_, comma};
    } else {
      const char c = peek();
      if (c == 't') return literal("true", TokenKind::True, comma);
      if (c == 'f') return literal("false", TokenKind::False, comma);
      if (c == 'n') return literal("null", TokenKind::Null, comma);
      if (c != '-' && !bytes::digit(c)) return fail_here(Reason::ExpectedValue);
      const NumberScan number = scan_number(text_, pos_);
      // A number cut short by the end of the text is reported at its last byte.
      if (!number.valid) return fail(Reason::InvalidNumber, std::min(number.end, text_.size() - 1));
      const std::size_t start = pos_;
      pos_ = number.end;
      return {TokenKind::Number, number.integral, start, pos_, comma};
    }
  }

  // The literal spelled out at `at`, if any.
  std::optional<TokenKind> literal_at(std::size_t at) const noexcept {
    const std::string_view rest = text_.substr(at);
    // Compared byte by byte, by the first byte's word: a call to compare four or five bytes costs
    // more than comparing them, and literals are among the commonest values.
    const auto spelled = [&](std::string_view word) noexcept {
      if (rest.size() < word.size()) return false;
      for (std::size_t i = 1; i < word.size(); ++i)
        if (rest[i] != word[i]) return false;
      return true;
    };
    if (rest.empty()) return std::nullopt;
    switch (rest[0]) {
      case 't': return spelled("true") ? std::optional(TokenKind::True) : std::nullopt;
      case 'f': return spelled("false") ? std::optional(TokenKind::False) : std::nullopt;
      case 'n': return spelled("null") ? std::optional(TokenKind::Null) : std::nullopt;
      default: return std::nullopt;
    }
  }

  // A literal read byte by byte, failing at the first byte that differs.
  Token literal(std::string_view word, TokenKind kind, std::size_t comma) {
    const std::size_t start = pos_;
    for (char expected : word) {
      if (at_end()) return fail_at_end(Reason::EndInValue);
      if (peek() != expected) return fail_here(Reason::ExpectedLiteral);
      ++pos_;
    }
    return {kind, false, start, pos_, comma};
  }

  std::string_view text_;  // the whole text, or the window onto it
  std::size_t pos_;
  TextSupply* supply_ = nullptr;
  bool complete_ = true;   // the text ends where `text_` does
  std::size_t base_ = 0;   // the offset of `text_` in the whole text
  Expect expect_ = Expect::Document;
  bool lenient_ = false;
  bool failed_ = false;
  Failure failure_;
  // The stretch of a whole text known to be UTF-8, from the first string that needed the check.
  std::size_t utf8_from_ = std::string_view::npos;
  std::size_t utf8_end_ = 0;
  char closer_ = 0;         // the closing bracket of the innermost open container; 0 outside all
  std::vector<char> open_;  // the closing brackets of the containers around it
};

// The first fault of standard JSON syntax (RFC 8259, one value, any depth) in a text; none when
// the text is standard JSON. Strings are checked for escapes and control characters, not decoded.
inline std::optional<Failure> strict_fault(std::string_view text) {
  Tokenizer<Dialect::Strict> tokens(text);
  while (true) {
    const TokenKind kind = tokens.next().kind;
    if (kind == TokenKind::End) return std::nullopt;
    if (kind == TokenKind::Failed) return tokens.failure();
  }
}

// The number of a Number token's run: an integer form when it is integral and fits one, else the
// nearest double (saturated to the largest finite double beyond the double range).
value::Number number_of(std::string_view run, bool integral);

}  // namespace quorvel::comparison::json::syntax
