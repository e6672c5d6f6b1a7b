#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/line_difference.hpp"

namespace quorvel::comparison::text {

// One line of a text: its bytes without the line ending, where they start in the text, and how
// the line ends (None only for a last line without a line break). Views into the text.
struct SourceLine {
  std::string_view text;
  std::size_t offset = 0;
  domain::LineEnding ending = domain::LineEnding::None;

  friend bool operator==(const SourceLine&, const SourceLine&) = default;
};

// The line breaks of a text by kind; a CR LF counts once, as crlf.
struct EndingCounts {
  std::size_t lf = 0;
  std::size_t crlf = 0;
  std::size_t cr = 0;
  // The text is not empty and its last character is neither CR nor LF.
  bool last_line_unterminated = false;

  friend bool operator==(const EndingCounts&, const EndingCounts&) = default;
};

// Length in bytes: 1 for LF and CR, 2 for CR LF, 0 for none.
inline std::size_t ending_length(domain::LineEnding ending) noexcept {
  // Lf, Crlf, Cr, None.
  constexpr std::size_t bytes[4] = {1, 2, 1, 0};
  return bytes[static_cast<std::size_t>(ending) & 3];
}
// The characters: "\n", "\r\n", "\r", or nothing for none.
std::string_view ending_characters(domain::LineEnding ending) noexcept;

EndingCounts ending_counts(std::string_view text) noexcept;

// The lines of a text. An empty text has none; a text that ends with a line break has no empty
// line after it.
std::vector<SourceLine> split_lines(std::string_view text);

// The lines of a text in 8 bytes each: where each starts and how it ends, packed; a line's text
// runs to the next line's start less its ending. Lines are read by value, as `SourceLine`s.
class LineTable {
 public:
  LineTable() = default;
  // The lines of `text`, as `split_lines` cuts them; the text must outlive the table.
  explicit LineTable(std::string_view text);

  std::size_t size() const noexcept { return packed_.size(); }
  bool empty() const noexcept { return packed_.empty(); }
  SourceLine operator[](std::size_t i) const noexcept {
    const std::uint64_t p = packed_[i];
    const auto ending = static_cast<domain::LineEnding>(p & 3);
    const std::size_t start = p >> 2;
    const std::size_t end = (i + 1 < packed_.size() ? packed_[i + 1] >> 2 : text_.size()) - ending_length(ending);
    return {text_.substr(start, end - start), start, ending};
  }
  SourceLine back() const noexcept { return (*this)[packed_.size() - 1]; }
  // Every line in a vector, for readers that want them all at once.
  std::vector<SourceLine> all() const;

  class iterator {
   public:
    iterator(const LineTable* table, std::size_t at) noexcept : table_(table), at_(at) {}
    SourceLine operator*() const noexcept { return (*table_)[at_]; }
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    const LineTable* table_;
    std::size_t at_;
  };
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, packed_.size()}; }

 private:
  std::string_view text_;
  std::vector<std::uint64_t> packed_;
};

// The preview of a last line that differs from the other side's only by having or lacking a
// final line break: its first 160 characters and which it is, or, when lines may be matched out of
// order, only which it is.
std::string final_newline_preview(bool ignore_line_order, const SourceLine& line);

// The first 320 characters of a line's text, by which removed and added lines are found alike;
// fewer when the line is shorter. Its words are `encodings::words` of the text.
std::vector<char32_t> leading_characters(std::string_view text);

// Turns (line, column) positions into byte offsets of one text. Lines count from 1, columns from
// 1 in UTF-16 code units. Remembers the last position asked, as callers ask about nearby places
// again and again.
class Offsets {
 public:
  explicit Offsets(std::string_view text);

  // The byte offset of the character at that place; the text's length past the last line or
  // past the end of the text. Line 0 counts as line 1.
  std::size_t at(std::size_t line, std::size_t column);

 private:
  std::vector<std::size_t> line_starts_;
  std::string_view text_;
  std::size_t cached_line_ = 0;
  std::size_t cached_column_ = 1;
  std::size_t cached_offset_ = 0;
};

}  // namespace quorvel::comparison::text
