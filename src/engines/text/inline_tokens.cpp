/*
 * Turns a line into numbered tokens for a token diff and turns changed byte ranges back into
 * display columns. compared_tokens walks the line once, grows a raw token and hands each finished
 * one to the Tokenizer, which drops or evens it out under the options and numbers its text in the
 * caller's TokenTable. Numbers are comparable only between lines that share a table. column_spans
 * works apart from the table: it cuts ignored parts out of the ranges, then counts UTF-16 units up
 * to each remaining piece.
 */
#include "engines/text/inline_tokens.hpp"

#include <algorithm>
#include <optional>

#include "engines/text/character_tables.hpp"
#include "engines/text/intern.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/unicode_properties.hpp"
#include "base/encodings/white_space.hpp"
#include "base/value/process_seed.hpp"

namespace quorvel::comparison::text {

using encodings::ByteRange;

std::size_t TokenTable::Hash::operator()(std::string_view text) const noexcept {
  return static_cast<std::size_t>(intern_hash(text, value::process_seed()));
}

LineId TokenTable::id_of(std::string_view text) {
  // The hash and the comparison both accept a string_view, so a lookup builds no string; one is
  // made only when a new text is stored.
  if (const auto found = ids_.find(text); found != ids_.end()) return found->second;
  // The size before insertion is the next free number: 0 for the first text, 1 for the second.
  // This holds because entries are not erased.
  const auto id = static_cast<LineId>(ids_.size());
  ids_.emplace(std::string(text), id);
  return id;
}

namespace {

enum class TokenClass : std::uint8_t { Word, Space, Other };

TokenClass token_class(char32_t c) {
  if (encodings::is_unicode_white_space(c)) return TokenClass::Space;
  // The underscore, letters and digits share one class, so "x_1" is a single token.
  if (c == '_' || encodings::is_alphanumeric(c)) return TokenClass::Word;
  return TokenClass::Other;
}

// A token being cut: its class, its byte range, and its text when ignored characters split it.
struct RawToken {
  TokenClass kind = TokenClass::Other;
  std::size_t start = 0;
  std::size_t end = 0;
  char32_t first = 0;
  bool split = false;
  // Filled only when split is set; otherwise the text is cut straight from the line.
  std::string joined;
};

// Tokens must be finished in line order, because each decision depends on what was kept or dropped
// just before. done() comes last and moves the result out, so a tokenizer serves one line. The
// options and table are held by reference and must outlive it.
class Tokenizer {
 public:
  Tokenizer(std::string_view line, const domain::TextCompareOptions& options, TokenTable& table)
      : line_(line), options_(options), table_(table),
        trimming_(options.ignore_whitespace || options.trim_whitespace || options.ignore_all_whitespace) {}

  void finish(const RawToken& token) {
    const std::string_view text =
        token.split ? std::string_view(token.joined) : line_.substr(token.start, token.end - token.start);
    switch (token.kind) {
      case TokenClass::Other:
        // A mark is dropped unless it is part of a number. The flag remembers the drop so that a
        // space beside the mark can go too.
        if (options_.ignore_punctuation && is_punctuation(token.first) && !belongs_to_number(token)) {
          dropped_punctuation_ = true;
          return;
        }
        break;
      case TokenClass::Space:
        // Without this, a dropped mark would leave two space tokens in a row. In "a , b" the
        // second space goes, giving "a", " ", "b"; in "a, b" the space follows a word and is kept,
        // so both lines match.
        if (options_.ignore_punctuation && dropped_punctuation_ && (out_.ids.empty() || last_kept_space_)) {
          dropped_punctuation_ = false;
          return;
        }
        if ((trimming_ && out_.ids.empty()) || options_.ignore_all_whitespace) return;
        keep(token, text);
        // Counts the space tokens kept since the last kept token of another class, for done() to
        // trim.
        ++trailing_;
        return;
      case TokenClass::Word:
        break;
    }
    keep(token, text);
    dropped_punctuation_ = false;
    trailing_ = 0;
  }

  ComparedTokens done() {
    // The space before a dropped trailing mark goes with it.
    if (dropped_punctuation_ && last_kept_space_) {
      drop_last();
      // The count falls with the dropped token, so the trimming below does not remove a word in
      // its place.
      --trailing_;
    }
    if (trimming_) {
      for (; trailing_ > 0 && !out_.ids.empty(); --trailing_) drop_last();
    }
    return std::move(out_);
  }

 private:
  // Looks at the neighbours in the line itself, not among kept tokens. The minus in "-5" has a
  // digit after it and stays; in "- 5" it has a space and does not.
  bool belongs_to_number(const RawToken& token) const {
    const std::optional<char32_t> before =
        token.start > 0 ? std::optional(encodings::character_before(line_, token.start).code_point) : std::nullopt;
    const std::optional<char32_t> after =
        token.end < line_.size() ? std::optional(encodings::character_at(line_, token.end).code_point) : std::nullopt;
    return number_punctuation(before, token.first, after);
  }

  // `normal` owns any rewritten text that `text` then points into, so it has to live until the
  // table has stored its copy. The range keeps the original bytes, so spans refer to the line as
  // written.
  void keep(const RawToken& token, std::string_view text) {
    std::string normal;
    if (options_.ignore_typography) {
      if (auto plain = without_typography(text)) {
        normal = std::move(*plain);
        text = normal;
      }
    }
    if (token.kind == TokenClass::Space) {
      if (options_.ignore_whitespace) text = " ";
    } else if (options_.ignore_case) {
      // The argument is a separate copy, because `text` may already view `normal`, which this
      // assignment replaces.
      normal = encodings::unicode_lowercase(std::string(text));
      text = normal;
    }
    out_.ranges.push_back({token.start, token.end});
    out_.ids.push_back(table_.id_of(text));
    last_kept_space_ = token.kind == TokenClass::Space;
  }

  void drop_last() {
    out_.ranges.pop_back();
    out_.ids.pop_back();
  }

  std::string_view line_;
  const domain::TextCompareOptions& options_;
  TokenTable& table_;
  const bool trimming_;
  bool dropped_punctuation_ = false;
  bool last_kept_space_ = false;
  std::size_t trailing_ = 0;
  ComparedTokens out_;
};

}  // namespace

ComparedTokens compared_tokens(std::string_view line, std::span<const ByteRange> ignored,
                               const domain::TextCompareOptions& options, TokenTable& table) {
  Tokenizer tokenizer(line, options, table);
  std::optional<RawToken> current;
  std::size_t next_ignored = 0;
  for (std::size_t pos = 0; pos < line.size();) {
    // The cursor over the ignored ranges only moves forward, so they must be ascending.
    const encodings::CharacterAt c = encodings::character_at(line, pos);
    while (next_ignored < ignored.size() && ignored[next_ignored].end <= pos) ++next_ignored;
    // The open token is left alone here, which lets a run continue beyond ignored characters.
    if (next_ignored < ignored.size() && ignored[next_ignored].start <= pos) {
      pos += c.length;
      continue;
    }
    const TokenClass kind = token_class(c.code_point);
    const std::string_view character = line.substr(pos, c.length);
    if (current && kind != TokenClass::Other && kind == current->kind) {
      // A gap between the token's end and this character means ignored characters were skipped.
      // With "abXYcd" and {2, 4} ignored, "ab" is copied at position 4, then "c" and "d" are
      // appended: the text is "abcd", the range {0, 6}. The copy has to be made before `end`
      // moves.
      if (!current->split && current->end != pos) {
        current->split = true;
        current->joined.assign(line.substr(current->start, current->end - current->start));
      }
      if (current->split) current->joined.append(character);
      current->end = pos + c.length;
    } else {
      if (current) tokenizer.finish(*current);
      current = RawToken{kind, pos, pos + c.length, c.code_point, false, {}};
    }
    pos += c.length;
  }
  if (current) tokenizer.finish(*current);
  return tokenizer.done();
}

std::vector<domain::ColumnSpan> column_spans(std::string_view line, std::span<const ByteRange> changed,
                                             std::span<const ByteRange> ignored) {
  std::vector<ByteRange> pieces;
  for (const ByteRange& range : changed) {
    std::size_t start = range.start;
    // Finds the first ignored range ending after the start; the binary search needs them
    // ascending. Changed {0, 6} with {2, 4} ignored leaves {0, 2} and {4, 6}.
    auto cut = std::upper_bound(ignored.begin(), ignored.end(), start,
                                [](std::size_t at, const ByteRange& r) { return at < r.end; });
    for (; cut != ignored.end() && cut->start < range.end; ++cut) {
      if (cut->start > start) pieces.push_back({start, cut->start});
      // An ignored range may begin before the changed one or run past it. For changed {2, 4} and
      // ignored {1, 5} the start becomes 5, and no piece is left.
      start = std::max(start, cut->end);
    }
    if (start < range.end) pieces.push_back({start, range.end});
  }
  std::vector<domain::ColumnSpan> spans;
  spans.reserve(pieces.size());
  // Position and column carry over from piece to piece, so the line is walked once; this relies on
  // ascending pieces.
  std::size_t pos = 0;
  std::uint64_t column = 1;
  const auto walk_to = [&](std::size_t target) {
    while (pos < target && pos < line.size()) {
      const encodings::CharacterAt c = encodings::character_at(line, pos);
      // A character above U+FFFF takes two UTF-16 units, a surrogate pair.
      column += c.code_point > 0xFFFF ? 2 : 1;
      pos += c.length;
    }
  };
  for (const ByteRange& piece : pieces) {
    walk_to(piece.start);
    const std::uint64_t start_column = column;
    walk_to(piece.end);
    spans.push_back({start_column, column});
  }
  return spans;
}

}  // namespace quorvel::comparison::text
