/*
 * Finds the byte ranges of the comments in a source text, guided by a table of language traits
 * rather than a full parser. scan() repeats step(), which looks at the current position for a
 * range to skip, a line end, white space, a comment and then the literals that could hide a
 * comment marker, in that order; what is left passes as a word or a single mark. Between steps the
 * scanner remembers whether the line has had content yet, whether a slash may open a regular
 * expression, and which heredoc body is due after the line end. The order of the tests in step()
 * decides between readings that begin alike.
 */
#include "core/syntax/comment_scanner.hpp"

#include <algorithm>
#include <array>

#include "core/syntax/internal/characters.hpp"
#include "core/syntax/internal/heredocs.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"

namespace quorvel::comparison::syntax {
namespace {

using encodings::character_at;
using encodings::is_unicode_white_space;
using internal::is_ascii_digit;
using internal::is_ascii_letter;

// Words after which a "/" starts a regular-expression literal rather than a division.
bool opens_expression(std::string_view word) {
  static constexpr std::array<std::string_view, 14> words{"do",     "in",    "of",    "new",    "case",
                                                           "else",   "void",  "await", "throw",  "yield",
                                                           "delete", "return", "typeof", "instanceof"};
  // So the slash in "return /x/" opens a literal, while the one in "total / x" divides.
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Characters after which a YAML quote opens a string.
bool yaml_quote_may_follow(char32_t c) {
  return is_unicode_white_space(c) || std::u32string_view(U"([{,:=-?|>").find(c) != std::u32string_view::npos;
}

// The longest delimiter of a C++ raw string.
constexpr std::size_t raw_delimiter_limit = 16;
// How far a regular-expression literal may reach for its closing "/".
constexpr std::size_t regex_literal_reach = 4096;

}  // namespace

// The end of a long bracket that opens at the offset, or nothing if none does; an unclosed one
// reaches to the end of the text. The closer needs as many "=" as the opener: for "[==[" at offset
// 0, pos stops at 3, 3 - 0 - 1 gives two of them, and "]]" or "]=]" inside does not close it.
std::optional<std::size_t> long_bracket_end(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || text[offset] != '[') return std::nullopt;
  std::size_t pos = offset + 1;
  while (pos < text.size() && text[pos] == '=') ++pos;
  if (pos >= text.size() || text[pos] != '[') return std::nullopt;
  std::string closer = "]";
  closer.append(pos - offset - 1, '=');
  closer.push_back(']');
  const std::size_t found = text.find(closer, pos + 1);
  return found == std::string_view::npos ? text.size() : found + closer.size();
}

// The skip ranges have to be in ascending order, because step() looks at just the next one and
// does not go back.
CommentScanner::CommentScanner(const CommentSyntax& syntax, std::string_view text, std::vector<ByteRange> skip_ranges)
    : skip_ranges_(std::move(skip_ranges)), syntax_(syntax), text_(text) {}

// Hands its result out by moving it, so a scanner is good for one scan; the && makes callers give
// it up.
std::vector<ByteRange> CommentScanner::scan() && {
  while (position_ < text_.size()) step();
  return std::move(comments_);
}

// Decodes a whole character rather than one byte, so that wider white space before a marker is
// recognised. Nothing at the start of the text.
std::optional<char32_t> CommentScanner::previous_character() const {
  if (position_ == 0) return std::nullopt;
  return encodings::character_before(text_, position_).code_point;
}

void CommentScanner::record(std::size_t end) {
  comments_.push_back({position_, end});
  position_ = end;
}

// One step of the scan; each moves the position forward.
void CommentScanner::step() {
  // A token that began before the range may have run into it or past its end. The max then keeps
  // the position from moving back, and the range is merely ticked off.
  if (next_skip_ < skip_ranges_.size() && skip_ranges_[next_skip_].start <= position_) {
    position_ = std::min(text_.size(), std::max(position_, skip_ranges_[next_skip_].end));
    ++next_skip_;
    return;
  }
  const encodings::CharacterAt here = character_at(text_, position_);
  const char32_t c = here.code_point;
  if (c == '\n' || c == '\r') {
    ++position_;
    at_line_start_ = true;
    // The "\n" of a "\r\n" pair gets its own step. Waiting for it keeps a pending heredoc body
    // from starting between the two.
    if (c == '\r' && position_ < text_.size() && text_[position_] == '\n') return;
    if (pending_heredoc_) {
      // The body is not a comment.
      position_ = internal::heredoc_body_end(text_, position_, pending_heredoc_->marker, pending_heredoc_->strip_tabs,
                                            internal::CarriageReturns::All);
      pending_heredoc_.reset();
    }
    return;
  }
  // Returns before at_line_start_ is cleared, so an indented marker still counts as standing at
  // the line start.
  if (is_unicode_white_space(c)) {
    position_ += here.length;
    return;
  }
  // Has to come before the line markers, or "--[[" would be taken as a comment that ends with its
  // line.
  if (syntax_.long_brackets && starts_with("--")) {
    if (const auto end = long_bracket_end(text_, position_ + 2)) {
      record(*end);
      return;
    }
  }
  // Tried before the line markers, so a block opener that begins with a line marker is read as a
  // block. The first pair that fits wins, so of two openers where one begins with the other, the
  // longer must be listed first.
  for (const BlockComment& pair : syntax_.block_comments) {
    if (!starts_with(pair.open)) continue;
    if (syntax_.escaped_markers && previous_character() == U'\\') break;
    record(block_comment_end(pair));
    return;
  }
  for (const std::string_view marker : syntax_.line_comments) {
    if (!starts_with(marker)) continue;
    // A marker that is not allowed here is ordinary text: control falls through to the literals
    // and marks below.
    if (!line_comment_allowed()) break;
    const std::size_t end = text_.find_first_of("\r\n", position_);
    // The line break stays outside the comment, so that the next step sees it, sets the line start
    // and reads a heredoc body that is due.
    record(end == std::string_view::npos ? text_.size() : end);
    return;
  }
  // From here on the position is at content, so markers that need the line start no longer count
  // until the next line break.
  at_line_start_ = false;
  // The prefixed forms have to be tried before words, which would otherwise swallow the r or br
  // and leave the quote to open a plain string with escapes.
  if (syntax_.raw_strings) {
    if (const auto end = raw_string_end()) {
      position_ = *end;
      regex_allowed_ = false;
      return;
    }
  }
  if (syntax_.heredocs && open_heredoc()) return;
  if (syntax_.long_brackets && c == '[') {
    if (const auto end = long_bracket_end(text_, position_)) {
      position_ = *end;
      regex_allowed_ = false;
      return;
    }
  }
  if (syntax_.prefixed_raw_strings) {
    if (const auto end = prefixed_raw_string_end()) {
      position_ = *end;
      regex_allowed_ = false;
      return;
    }
  }
  // When no closing slash is found, the slash goes on to be passed as a single mark.
  if (syntax_.regex_literals && c == '/' && regex_allowed_) {
    if (const auto end = regex_literal_end()) {
      position_ = *end;
      regex_allowed_ = false;
      return;
    }
  }
  // The range check comes before the cast, which would cut a wider character down to a byte:
  // U+0122 would become 0x22, a double quote.
  if (c < 0x80 && syntax_.quotes.find(static_cast<char>(c)) != std::string_view::npos) {
    // A quote that opens no string, such as an apostrophe, is passed as a mark, so a comment later
    // on the line is still found.
    if (const auto end = string_end(static_cast<char>(c))) {
      position_ = *end;
      regex_allowed_ = false;
      return;
    }
  }
  pass_word_or_mark(c, here.length);
  return;
}

std::size_t CommentScanner::block_comment_end(const BlockComment& pair) const {
  std::size_t pos = position_ + pair.open.size();
  if (!syntax_.nested_comments) {
    const std::size_t found = text_.find(pair.close, pos);
    return found == std::string_view::npos ? text_.size() : found + pair.close.size();
  }
  std::size_t depth = 1;
  while (pos < text_.size()) {
    const std::string_view rest = text_.substr(pos);
    // The closer is tested first, so a pair whose two markers are the same still closes instead of
    // nesting deeper.
    if (rest.starts_with(pair.close)) {
      pos += pair.close.size();
      if (--depth == 0) return pos;
    } else if (rest.starts_with(pair.open)) {
      pos += pair.open.size();
      ++depth;
    } else {
      ++pos;
    }
  }
  return text_.size();
}

bool CommentScanner::line_comment_allowed() const {
  const std::optional<char32_t> before = previous_character();
  if (syntax_.escaped_markers && before == U'\\') return false;
  if (syntax_.attribute_brackets && starts_with("#[")) return false;
  // The start of the text has no character before it and is allowed. With "#" as the marker, "a
  // #b" holds a comment and "a#b" does not.
  if (syntax_.comment_position == CommentPosition::AfterSpace && before && !is_unicode_white_space(*before))
    return false;
  if (syntax_.comment_position == CommentPosition::LineStart && !at_line_start_) return false;
  return true;
}

// r"…", r#"…"#, br##"…"## and so on.
std::optional<std::size_t> CommentScanner::raw_string_end() const {
  std::size_t pos = position_;
  if (pos < text_.size() && text_[pos] == 'b') ++pos;
  if (pos >= text_.size() || text_[pos] != 'r') return std::nullopt;
  ++pos;
  const std::size_t hashes_start = pos;
  while (pos < text_.size() && text_[pos] == '#') ++pos;
  // Without a quote after the hashes this is no string, as in r#name, and the text is left to the
  // word rule.
  if (pos >= text_.size() || text_[pos] != '"') return std::nullopt;
  std::string closer = "\"";
  // br##" gives two hashes, so a quote followed by a single hash inside does not end the string.
  // Backslashes mean nothing here.
  closer.append(pos - hashes_start, '#');
  const std::size_t found = text_.find(closer, pos + 1);
  return found == std::string_view::npos ? text_.size() : found + closer.size();
}

// "<<MARKER" and its forms; the body starts after the line end.
bool CommentScanner::open_heredoc() {
  auto opener = internal::read_heredoc_opener(text_, position_);
  if (!opener) return false;
  // Just noted for now: the rest of the opener's line is still code and may hold a comment, so the
  // body is jumped over at the line end.
  pending_heredoc_ = PendingHeredoc{std::move(opener->marker), opener->strip_tabs};
  position_ = opener->end;
  return true;
}

// R"delimiter(…)delimiter" with the prefixes u8, u, U and L.
std::optional<std::size_t> CommentScanner::prefixed_raw_string_end() const {
  std::size_t pos = position_;
  if (starts_with("u8R\""))
    pos += 4;
  else if (starts_with("uR\"") || starts_with("UR\"") || starts_with("LR\""))
    pos += 3;
  else if (starts_with("R\""))
    pos += 2;
  else
    return std::nullopt;
  // The delimiter is short, so the "(" is looked for only within reach of its longest form.
  const std::size_t delimiter_start = pos;
  while (true) {
    if (pos >= text_.size() || pos - delimiter_start > raw_delimiter_limit) return std::nullopt;
    const encodings::CharacterAt d = character_at(text_, pos);
    if (d.code_point == '(') break;
    // None of these can stand in a delimiter, so this is no raw string; the prefix then passes as
    // a word and the quote is tried as a plain string.
    if (is_unicode_white_space(d.code_point) || d.code_point == '"' || d.code_point == ')' || d.code_point == '\\')
      return std::nullopt;
    pos += d.length;
  }
  if (pos - delimiter_start > raw_delimiter_limit) return std::nullopt;
  // R"x(a)b)x" has the closer )x", so the ) before b does not end it.
  std::string closer = ")";
  closer.append(text_.substr(delimiter_start, pos - delimiter_start));
  closer.push_back('"');
  const std::size_t found = text_.find(closer, pos + 1);
  return found == std::string_view::npos ? text_.size() : found + closer.size();
}

// The end of the literal with its flags, or nothing if it is not closed on its line and within
// reach. In /[/]\//g the slash at 2 is inside a class and the one at 5 is escaped, so the one at 6
// closes and the result is 8, behind the g.
std::optional<std::size_t> CommentScanner::regex_literal_end() const {
  std::size_t pos = position_ + 1;
  bool in_class = false;
  while (true) {
    if (pos >= text_.size() || pos - position_ > regex_literal_reach) return std::nullopt;
    const char c = text_[pos];
    if (c == '\r' || c == '\n') return std::nullopt;
    if (c == '\\') {
      pos += 1;
      // A line end after the backslash is not skipped, so that the next round sees it and gives
      // up.
      if (pos < text_.size() && text_[pos] != '\r' && text_[pos] != '\n') pos += character_at(text_, pos).length;
      continue;
    }
    if (c == '[') in_class = true;
    if (c == ']') in_class = false;
    if (c == '/' && !in_class) break;
    pos += character_at(text_, pos).length;
  }
  ++pos;
  while (pos < text_.size() && is_ascii_letter(static_cast<unsigned char>(text_[pos]))) ++pos;
  return pos;
}

std::optional<std::size_t> CommentScanner::string_end(char quote) {
  const std::optional<char32_t> before = previous_character();
  if (syntax_.yaml_quotes && before && !yaml_quote_may_follow(*before)) return std::nullopt;
  const std::string_view tripled = text_.substr(position_, 3);
  // An empty string has just two quotes in a row, so the third character decides; near the end of
  // the text fewer than three may be left.
  const bool triple = syntax_.triple_quotes && tripled.size() == 3 && tripled[1] == quote && tripled[2] == quote;
  const bool verbatim = quote == '"' && before == U'@' && syntax_.verbatim_strings;
  const bool escapes = !verbatim && (syntax_.escapes == EscapeStyle::Backslash ||
                                     (syntax_.escapes == EscapeStyle::BackslashInDoubleQuotes && quote == '"'));
  const bool spans_lines = verbatim || triple || syntax_.multiline_quotes.find(quote) != std::string_view::npos;
  auto& failed_until = failed_string_until_[static_cast<unsigned char>(quote)];
  // An earlier quote of this kind already searched up to failed_until in vain. In 'a\'b before a
  // line break at 5, the quote at 0 fails and sets 5, and the one at 3 gives up at once. Without
  // this, a line of many escaped quotes would be searched again from each of them.
  if (!spans_lines && position_ < failed_until) return std::nullopt;

  const std::string_view closer = triple ? tripled : tripled.substr(0, 1);
  std::size_t pos = position_ + closer.size();
  while (pos < text_.size()) {
    const char c = text_[pos];
    if (text_.substr(pos).starts_with(closer)) return pos + closer.size();
    if (c == '\\' && escapes) {
      pos += 1;
      // Skips the escaped character whole, so an escaped quote does not close the string, and a
      // backslash before "\n" carries even a one-line string on to the next line.
      if (pos < text_.size()) pos += character_at(text_, pos).length;
      continue;
    }
    if ((c == '\r' || c == '\n') && !spans_lines) {
      failed_until = pos;
      return std::nullopt;
    }
    pos += character_at(text_, pos).length;
  }
  // An unclosed string that may span lines takes the rest of the text, whereas a one-line string
  // without a closer counts as no string.
  if (spans_lines) return text_.size();
  failed_until = text_.size();
  return std::nullopt;
}

// Takes a word in one go, so that the r at the end of var is not tried as a raw string prefix when
// a quote follows.
void CommentScanner::pass_word_or_mark(char32_t c, std::size_t length) {
  if (is_ascii_digit(c)) {
    position_ = internal::run_end(text_, position_, internal::is_number_character);
    // A number is an operand, so a slash after it divides.
    regex_allowed_ = false;
  } else if (internal::is_word_character(c)) {
    const std::size_t start = position_;
    position_ = internal::run_end(text_, position_, internal::is_word_character);
    regex_allowed_ = opens_expression(text_.substr(start, position_ - start));
  } else {
    position_ += length;
    // A closing parenthesis or bracket ends an operand, so a slash after it divides; after other
    // marks, such as "=" or "(", it may open a regular expression.
    regex_allowed_ = c != ')' && c != ']';
  }
}

}  // namespace quorvel::comparison::syntax
