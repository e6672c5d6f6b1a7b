#pragma once

#include <bitset>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/ascii.hpp"

namespace quorvel::cli::terminal::textmate {

// What a regular expression (Oniguruma syntax, UTF-8) needs of a text to match at a position,
// worked out from its source so that most positions can be passed over without running it.
// Each answer may allow more than the truth, never less: whatever the reading of the pattern is
// unsure of allows everything.
struct PatternFilter {
  // The bytes the first character of a match can begin with...
  std::bitset<256> first_bytes;
  // ...unless a match can be empty, when it can start anywhere, the end of the text included.
  bool empty = false;
  // Where it can be empty, the bytes that can come right after such a match.
  std::bitset<256> empty_before;
  // Every match holds at least one of these at or after its start; none known when empty.
  std::vector<std::string> required;
  // Matches start only at the start of the text or after a line feed.
  bool line_start = false;
  // The bytes a match, empty or not, can start at where an ASCII word character comes before.
  std::bitset<256> first_bytes_after_word;
  // Whether a match, with what its look-aheads read, can hold nothing but plain bytes (see
  // is_plain_byte). Where it cannot, the first byte at or after its start that is not plain is
  // one of `after_plain`: a declaration or a call is ruled out at most names by what follows.
  bool plain = true;
  std::bitset<256> after_plain;

  static PatternFilter anything() {
    PatternFilter f;
    f.first_bytes.set();
    f.empty = true;
    f.empty_before.set();
    f.first_bytes_after_word.set();
    f.after_plain.set();
    return f;
  }

  bool operator==(const PatternFilter&) const = default;
};

// `starts` leaves `required` empty: the rest costs a small share of reading the texts too.
enum class FilterPart : std::uint8_t { all, starts };

PatternFilter pattern_filter(std::string_view pattern, FilterPart part = FilterPart::all);

// Stands in for \A off the first line and for \G away from the anchor: a noncharacter that text
// does not hold, so the pattern cannot match there.
inline constexpr std::string_view never_matching = "\xEF\xBF\xBF";

// Whether `source` holds an unescaped backslash followed by `letter`.
bool has_escape(std::string_view source, char letter);

// The pattern with \A and \G switched off where they may not match.
std::string anchored_variant(std::string_view source, bool allow_a, bool allow_g);

// Every text a pattern is searched as: itself, and with \A and \G switched off where it holds them.
std::vector<std::string> searched_variants(std::string_view source);

// A pattern text's key in the table of built-in filters: 128 bits of its hash, which no two texts
// of the table share (the table's generator checks it).
struct FilterKey {
  std::uint64_t high;
  std::uint64_t low;
  auto operator<=>(const FilterKey&) const = default;
};
FilterKey filter_key(std::string_view pattern);

// Letters, digits and the underscore of ASCII: characters that \w matches whatever the options.
inline bool is_ascii_word_byte(unsigned char c) {
  return encodings::is_ascii_alphanumeric(c) || c == '_';
}

// The bytes of names and of the blanks between them on a line: ASCII word characters, spaces
// and tabs.
inline bool is_plain_byte(unsigned char c) { return is_ascii_word_byte(c) || c == ' ' || c == '\t'; }

}  // namespace quorvel::cli::terminal::textmate
