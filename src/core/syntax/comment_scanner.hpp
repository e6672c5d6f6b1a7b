#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/language_profiles.hpp"
#include "base/encodings/byte_range.hpp"

namespace quorvel::comparison::syntax {

using encodings::ByteRange;

// Finds the comments of a text in one forward pass, stepping over the strings of its language so
// that a comment marker inside a string is not taken for a comment.
class CommentScanner {
 public:
  // `skip_ranges`, ascending by start, are jumped over unread (the bodies of YAML block scalars).
  CommentScanner(const CommentSyntax& syntax, std::string_view text, std::vector<ByteRange> skip_ranges = {});

  // The byte ranges of every comment, ascending and not overlapping. A line comment ends before
  // its line's first CR or LF; anything unclosed runs to the end of the text.
  std::vector<ByteRange> scan() &&;

 private:
  struct PendingHeredoc {
    std::string marker;
    bool strip_tabs = false;
  };

  void step();
  std::optional<char32_t> previous_character() const;
  bool starts_with(std::string_view prefix) const { return text_.substr(position_).starts_with(prefix); }
  void record(std::size_t end);
  std::size_t block_comment_end(const BlockComment& pair) const;
  bool line_comment_allowed() const;
  std::optional<std::size_t> raw_string_end() const;
  bool open_heredoc();
  std::optional<std::size_t> prefixed_raw_string_end() const;
  std::optional<std::size_t> regex_literal_end() const;
  std::optional<std::size_t> string_end(char quote);
  void pass_word_or_mark(char32_t c, std::size_t length);

  std::vector<ByteRange> skip_ranges_;
  std::vector<ByteRange> comments_;
  std::optional<PendingHeredoc> pending_heredoc_;
  CommentSyntax syntax_;
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t next_skip_ = 0;
  bool at_line_start_ = true;
  bool regex_allowed_ = true;
  // Where a one-line string opened by each ASCII quote last failed to close: any quote of the
  // same kind before that point fails too, so a line of escaped quotes is read once, not once
  // per quote.
  std::size_t failed_string_until_[128] = {};
};

// When a long bracket ("[", any number of "=", "[") opens at `offset`: the offset just past its
// matching closer ("]", as many "=", "]"), or the text's length when it has none.
std::optional<std::size_t> long_bracket_end(std::string_view text, std::size_t offset);

}  // namespace quorvel::comparison::syntax
