/*
 * Turns a text into tokens in one forward pass. The constructor decodes the text into an array of
 * characters with their byte offsets and places, and run() then calls step() until the array is
 * used up. Each step either handles a whitespace run, which the layout may turn into tokens, or
 * finds the end of one comment, string, here-document opener, number, word or single character.
 * Three pieces of state link the steps: the bracket depth, whether the line has begun, and a
 * here-document whose body is still to come. The last function gives token texts dense ids through
 * a shared table.
 */
#include "core/syntax/tokenizer.hpp"

#include <xxhash.h>

#include <optional>

#include "core/syntax/internal/characters.hpp"
#include "core/syntax/internal/heredocs.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/process_seed.hpp"

namespace quorvel::comparison::syntax {
namespace {

using encodings::is_unicode_white_space;

struct SourceCharacter {
  std::size_t offset;
  std::uint32_t line;
  std::uint32_t column;
  char32_t ch;
};

struct Position {
  std::size_t line;
  std::size_t column;
};

// Only CR and LF end lines, in step with read_characters(); other Unicode breaks such as U+2028
// are handled as ordinary whitespace.
bool is_line_end(char32_t c) { return c == '\n' || c == '\r'; }

class Tokenizer {
 public:
  Tokenizer(std::string_view text, const LanguageProfile& profile) : text_(text), profile_(profile) {
    read_characters();
  }

  // Callable on an rvalue only, because it moves the tokens out and leaves the object spent.
  std::vector<Token> run() && {
    std::size_t i = 0;
    while (i < chars_.size()) i = step(i);
    return std::move(tokens_);
  }

 private:
  struct PendingHeredoc {
    std::string marker;
    bool strip_tabs = false;
  };

  void read_characters() {
    // The first pass only counts, so that the array is allocated once. Its indices are what the
    // other methods pass around; offset() and index_at() convert to and from bytes.
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text_.size(); pos += encodings::character_at(text_, pos).length) ++count;
    chars_.reserve(count);
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    for (std::size_t pos = 0; pos < text_.size();) {
      const encodings::CharacterAt c = encodings::character_at(text_, pos);
      chars_.push_back({pos, line, column, c.code_point});
      pos += c.length;
      // The CR of a CR LF pair does not break the line; the LF after it does, so the pair advances
      // the line once.
      const bool breaks = c.code_point == '\n' || (c.code_point == '\r' && (pos >= text_.size() || text_[pos] != '\n'));
      if (breaks) {
        ++line;
        column = 1;
      } else {
        // Characters above U+FFFF take a surrogate pair in UTF-16, hence two columns.
        column += c.code_point > 0xFFFF ? 2 : 1;
      }
    }
    end_ = {line, column};
  }

  // Indices past the end are allowed: at() gives 0, offset() the text size and position() the end
  // place. Look-ahead and tokens that reach the end rely on this.
  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i].ch : 0; }
  std::size_t offset(std::size_t i) const { return i < chars_.size() ? chars_[i].offset : text_.size(); }
  Position position(std::size_t i) const {
    return i < chars_.size() ? Position{chars_[i].line, chars_[i].column} : end_;
  }
  // The index of the character at a byte offset, found forward from `from`.
  std::size_t index_at(std::size_t from, std::size_t byte_offset) const {
    while (from < chars_.size() && chars_[from].offset < byte_offset) ++from;
    return from;
  }

  void push(std::size_t from, std::size_t to, std::string text) {
    const Position start = position(from);
    const Position end = position(to);
    tokens_.push_back({std::move(text), start.line, start.column, end.line, end.column});
  }
  void push_source(std::size_t from, std::size_t to) {
    push(from, to, std::string(text_.substr(offset(from), offset(to) - offset(from))));
  }

  // One line-end token for the line end at `i`; `next` is the index after it.
  void push_newline_token(std::size_t i, std::size_t next) {
    // Inside brackets a line end does not finish a statement, so the indentation layout drops it.
    if (profile_.layout == Layout::Indentation && depth_ > 0) return;
    push(i, next, "\n");
  }

  // A token of steps 3 to 10: brackets change the depth, and the line has begun.
  void push_code(std::size_t from, std::size_t to) {
    const char32_t first = at(from);
    if (first == '(' || first == '[' || first == '{') ++depth_;
    // A stray closer leaves the depth at 0 instead of wrapping around, so later line ends still
    // count.
    if ((first == ')' || first == ']' || first == '}') && depth_ > 0) --depth_;
    push_source(from, to);
    at_line_start_ = false;
  }

  // Tries the token kinds in a fixed order and returns the index after the piece. The result must
  // lie past `i`, or run() would never finish. Block comments come before line comments, so a
  // block opener that begins with a line marker wins; raw strings come before words, which would
  // otherwise swallow their "r" or "br" prefix.
  std::size_t step(std::size_t i) {
    const char32_t c = at(i);
    if (is_unicode_white_space(c)) return whitespace(i);
    if (const auto end = block_comment(i)) return code(i, *end);
    if (const auto end = line_comment(i)) return code(i, *end);
    if (profile_.raw_strings)
      if (const auto end = raw_string(i)) return code(i, *end);
    if (profile_.heredocs && c == '<')
      if (const auto end = heredoc_opener(i)) return code(i, *end);
    if (c == '"' || c == '\'' || c == '`') return code(i, string_end(i));
    if (internal::is_ascii_digit(c)) return code(i, run(i, internal::is_number_character));
    if (internal::is_word_character(c)) return code(i, run(i, internal::is_word_character));
    return code(i, i + 1);
  }

  std::size_t code(std::size_t from, std::size_t to) {
    push_code(from, to);
    return to;
  }

  template <typename Keep>
  std::size_t run(std::size_t i, Keep keep) const {
    while (i < chars_.size() && keep(chars_[i].ch)) ++i;
    return i;
  }

  std::size_t whitespace(std::size_t i) {
    std::size_t end = i;
    while (end < chars_.size() && is_unicode_white_space(chars_[end].ch)) {
      ++end;
      // A pending here-document's body starts right after this line feed, so the run stops there
      // and does not swallow the body's leading whitespace. Stopping at LF and not at CR keeps a
      // CR LF pair whole.
      if (heredoc_ && chars_[end - 1].ch == '\n') break;
    }
    if (profile_.layout != Layout::Free) layout_tokens(i, end);
    if (heredoc_ && chars_[end - 1].ch == '\n') return heredoc_body(end);
    return end;
  }

  void layout_tokens(std::size_t i, std::size_t end) {
    std::size_t k = i;
    while (k < end) {
      if (is_line_end(chars_[k].ch)) {
        const std::size_t next = chars_[k].ch == '\r' && k + 1 < end && chars_[k + 1].ch == '\n' ? k + 2 : k + 1;
        push_newline_token(k, next);
        at_line_start_ = true;
        k = next;
        continue;
      }
      std::size_t segment_end = k;
      while (segment_end < end && !is_line_end(chars_[segment_end].ch)) ++segment_end;
      // The last argument is true only for a run that touches no line end on its right and has a
      // token after it; trailing spaces never qualify.
      segment(k, segment_end, segment_end == end && end < chars_.size());
      k = segment_end;
    }
  }

  // Decides what a whitespace run without line ends becomes: its exact text, a single space or
  // nothing. Verbatim layout and indentation outside brackets keep the exact text, since its width
  // matters there.
  void segment(std::size_t from, std::size_t to, bool between_tokens) {
    const bool indentation = profile_.layout == Layout::Indentation && at_line_start_ && depth_ == 0;
    if (profile_.layout == Layout::Verbatim || indentation) {
      push_source(from, to);
      return;
    }
    if (!profile_.inline_spaces || at_line_start_ || !between_tokens) return;
    // Between plain YAML words the spaces are part of the value, so "a  b" keeps both. Next to
    // punctuation they only separate, so the two spaces in "[1,  2]" become one.
    if (profile_.yaml_spacing && !yaml_punctuation_around(from, to)) {
      push_source(from, to);
      return;
    }
    push(from, to, " ");
  }

  bool yaml_punctuation_around(std::size_t from, std::size_t to) const {
    const std::u32string_view before = U",-:?[{";
    const std::u32string_view after = U"#,:]}";
    return (from > 0 && before.find(at(from - 1)) != std::u32string_view::npos) ||
           (to < chars_.size() && after.find(at(to)) != std::u32string_view::npos);
  }

  // The body of the pending here-document, from the line that starts at `i` through the line
  // that holds only its marker.
  std::size_t heredoc_body(std::size_t i) {
    // The pending entry is taken out first, so that the next line feed does not start a second
    // body. If the text ends here, no token is made.
    const PendingHeredoc heredoc = std::move(*heredoc_);
    heredoc_.reset();
    if (i >= chars_.size()) return i;
    const std::size_t stop = internal::heredoc_body_end(text_, offset(i), heredoc.marker, heredoc.strip_tabs,
                                                        internal::CarriageReturns::One);
    const std::size_t end = index_at(i, stop);
    push_source(i, end);
    at_line_start_ = false;
    return end;
  }

  bool starts_with(std::size_t i, std::string_view marker) const {
    return text_.substr(offset(i)).starts_with(marker);
  }

  std::optional<std::size_t> block_comment(std::size_t i) const {
    for (const BlockComment& pair : profile_.block_comments) {
      if (!starts_with(i, pair.open)) continue;
      const std::size_t found = text_.find(pair.close, offset(i) + pair.open.size());
      return index_at(i, found == std::string_view::npos ? text_.size() : found + pair.close.size());
    }
    return std::nullopt;
  }

  std::optional<std::size_t> line_comment(std::size_t i) const {
    for (const std::string_view marker : profile_.line_comments) {
      if (!starts_with(i, marker)) continue;
      const std::size_t found = text_.find_first_of("\r\n", offset(i));
      return index_at(i, found == std::string_view::npos ? text_.size() : found);
    }
    return std::nullopt;
  }

  // Accepts r or br, then hashes, then a double quote. The closer is a quote with the same number
  // of hashes, so br##"c"## ends at "## and a lone quote inside does not end it. An unclosed one
  // runs to the end of the text.
  std::optional<std::size_t> raw_string(std::size_t i) const {
    std::size_t k = i;
    if (at(k) == 'b') ++k;
    if (at(k) != 'r') return std::nullopt;
    ++k;
    const std::size_t hashes = k;
    while (at(k) == '#') ++k;
    if (at(k) != '"') return std::nullopt;
    std::string closer = "\"";
    closer.append(k - hashes, '#');
    const std::size_t found = text_.find(closer, offset(k) + 1);
    return index_at(k, found == std::string_view::npos ? text_.size() : found + closer.size());
  }

  std::optional<std::size_t> heredoc_opener(std::size_t i) {
    auto opener = internal::read_heredoc_opener(text_, offset(i));
    if (!opener) return std::nullopt;
    // Only the opener becomes a token now. The marker is kept until whitespace() meets the end of
    // this line, and the rest of the line is cut as usual.
    heredoc_ = PendingHeredoc{std::move(opener->marker), opener->strip_tabs};
    return index_at(i, opener->end);
  }

  std::size_t string_end(std::size_t i) const {
    const char32_t quote = at(i);
    if (profile_.triple_quotes && at(i + 1) == quote && at(i + 2) == quote) {
      // The first three quotes in a row close the string; a backslash before them does not prevent
      // it.
      for (std::size_t k = i + 3; k < chars_.size(); ++k)
        if (at(k) == quote && at(k + 1) == quote && at(k + 2) == quote) return k + 3;
      return chars_.size();
    }
    const bool spans_lines =
        quote < 0x80 && profile_.multiline_quotes.find(static_cast<char>(quote)) != std::string_view::npos;
    std::size_t k = i + 1;
    while (k < chars_.size()) {
      const char32_t c = at(k);
      if (c == '\\') {
        // Skips the escaped character, be it a quote or a line end. This may step past the end, so
        // the function returns the array size and not `k` after the loop.
        k += 2;
        continue;
      }
      if (c == quote) return k + 1;
      // An unclosed one-line string stops before the line end, which is left for whitespace().
      if (is_line_end(c) && !spans_lines) return k;
      ++k;
    }
    return chars_.size();
  }

  std::string_view text_;
  // A reference, so the profile must outlive the object; tokenize() uses it within a single
  // expression.
  const LanguageProfile& profile_;
  std::vector<SourceCharacter> chars_;
  Position end_{1, 1};
  std::vector<Token> tokens_;
  std::optional<PendingHeredoc> heredoc_;
  std::size_t depth_ = 0;
  bool at_line_start_ = true;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text, const LanguageProfile& profile) {
  return Tokenizer(text, profile).run();
}

std::size_t SeededTextHash::operator()(std::string_view text) const noexcept {
  return static_cast<std::size_t>(XXH3_64bits_withSeed(text.data(), text.size(), value::process_seed()));
}

std::vector<std::uint32_t> interned(std::span<const std::string_view> texts, TokenTable& table) {
  std::vector<std::uint32_t> ids;
  ids.reserve(texts.size());
  for (const std::string_view text : texts) {
    // The size is read before the insertion, so a new text gets the next free id: "a", "b", "a" on
    // an empty table gives 0, 1, 0. The key is a view, so the text must outlive the table.
    const auto [entry, added] = table.try_emplace(text, static_cast<std::uint32_t>(table.size()));
    ids.push_back(entry->second);
  }
  return ids;
}

}  // namespace quorvel::comparison::syntax
