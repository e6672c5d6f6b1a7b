#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/white_space.hpp"

// Small helpers over UTF-8 text that the format readers and detection share:
// trimming, splitting into words and lines, counting characters.
namespace quorvel::encodings {

// The code point that starts at `pos` and its length in bytes; an invalid byte reads as
// U+FFFD of length 1, so walking a text always advances.
struct CharacterAt {
  char32_t code_point;
  std::size_t length;
};
CharacterAt character_at(std::string_view text, std::size_t pos) noexcept;
// The character that ends just before `pos` (which must be above 0), read backwards the same way:
// a byte that ends no valid character reads as U+FFFD of length 1.
CharacterAt character_before(std::string_view text, std::size_t pos) noexcept;

// Unicode White_Space trimmed off.
inline std::string_view trim_start(std::string_view text) noexcept {
  return trim_unicode_white_space_start(text);
}
inline std::string_view trim_end(std::string_view text) noexcept { return trim_unicode_white_space_end(text); }
inline std::string_view trim(std::string_view text) noexcept { return trim_unicode_white_space(text); }

// Length in bytes of the white space at the start of a text.
inline std::size_t leading_space(std::string_view text) noexcept { return text.size() - trim_start(text).size(); }

// Drops any number of leading U+FEFF characters.
std::string_view strip_byte_order_marks(std::string_view text) noexcept;

// Maximal runs of characters that are not white space, as slices of the text; at most `limit`
// of them, so that a caller that only counts a few never walks a huge text.
std::vector<std::string_view> words(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

// Every CR LF pair, and then every lone CR, as one LF: the one normalisation of line endings.
std::string with_line_feeds(std::string_view text);
// The same, appended to `out`.
void append_with_line_feeds(std::string& out, std::string_view text);

// A place in a text for a reader's message: both count from 1.
struct LineAndColumn {
  std::size_t line = 1;
  std::size_t column = 1;
  friend bool operator==(const LineAndColumn&, const LineAndColumn&) = default;
};

// How a column counts the bytes before the place that are not UTF-8: each maximal invalid
// subpart as one character, as the decoder replaces it; or each byte that is not a continuation
// byte, as a reader that counts lead bytes does.
enum class InvalidBytes { AsReplaced, LeadBytes };

// The line and column of a byte offset (past the end: the end). Only line feeds start lines;
// the column counts characters, valid UTF-8 alike either way.
LineAndColumn line_and_column(std::string_view text, std::size_t offset,
                              InvalidBytes invalid = InvalidBytes::AsReplaced) noexcept;

// Lines split at line feeds, each without its line feed and one carriage return before it;
// a line feed at the very end starts no further line. At most `limit` lines. A carriage return
// that ends the text is dropped too, as half a line ending.
std::vector<std::string_view> lines(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1));

// Whether a carriage return that ends a text, with no line feed after it, is taken off the last
// line as `lines` does, or kept: only one before a line feed is then part of a line ending.
enum class FinalReturn : unsigned char { Dropped, Kept };
std::vector<std::string_view> lines(std::string_view text, FinalReturn final_return);

// The pieces between line feeds with nothing else taken off: carriage returns stay, a text that
// ends in a line feed ends in an empty piece, and an empty text is one empty piece.
std::vector<std::string_view> line_feed_pieces(std::string_view text);

// Calls `visit` with each line as `lines` splits them, until it returns false.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line)) return;
    pos = next;
  }
}

// Number of Unicode scalar values (an invalid byte counts as one), counting no further than `limit`.
std::size_t char_count(std::string_view text, std::size_t limit = static_cast<std::size_t>(-1)) noexcept;

// Length in bytes of the first `characters` characters of a text (all of it when it is shorter).
std::size_t prefix_length(std::string_view text, std::size_t characters) noexcept;

// ASCII letters A to Z turned into a to z.
std::string ascii_lower(std::string_view text);

// A whole number written as one optional sign and one or more ASCII digits, nothing else: "+"
// always allowed, "-" only for a signed type. Absent when the text is not such a number or the
// number does not fit.
template <std::integral Number>
std::optional<Number> read_whole_number(std::string_view text) noexcept {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const auto digit_at = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  const bool negative = std::signed_integral<Number> && !plus && text.starts_with('-');
  if (!digit_at(negative ? 1 : 0)) return std::nullopt;
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace quorvel::encodings
