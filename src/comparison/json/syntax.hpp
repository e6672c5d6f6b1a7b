#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparison/structured/spelling_table.hpp"
#include "value/value.hpp"

namespace quorvel::comparison::json::syntax {

// Containers may be opened at depths 0 to 499.
inline constexpr std::size_t depth_limit = 500;

// A member name met twice in one object: the later member's value path and the value it replaced.
struct DuplicateKey {
  std::string path;
  std::string replaced;  // compact JSON
  friend bool operator==(const DuplicateKey&, const DuplicateKey&) = default;
};

// A successful reading of one JSON or JSONC document.
struct Read {
  value::Value value;
  std::vector<DuplicateKey> duplicates;  // in reading order
  structured::SpellingTable spellings;   // in reading order
  bool lenient = false;                  // comments or trailing commas were met
};

// A failed reading: the byte offset where reading stopped, or none when nesting was too deep;
// `invalid_utf8` when a string holds bytes that are not UTF-8 (the offset is the first of them).
struct Failure {
  std::optional<std::size_t> position;
  bool invalid_utf8 = false;
  bool too_deep() const noexcept { return !position.has_value(); }
  friend bool operator==(const Failure&, const Failure&) = default;
};

// Reads one whole document: RFC 8259 JSON plus comments and trailing commas. A byte-order mark
// is not skipped here.
std::expected<Read, Failure> read_value(std::string_view text);

// The text of a scanned JSON string, quotes included; none for a raw control character,
// an unknown escape or a lone surrogate.
std::optional<std::string> string_value(std::string_view quoted);

// A scalar run that reads as a JSON number: its data-tree number (a run beyond the double range
// becomes the largest finite double with the run's sign). None for anything else.
std::optional<value::Number> number_value(std::string_view run);

// A run that is a valid JSON number whose value rounds to infinity: the largest finite double
// with the run's sign. None otherwise.
std::optional<value::Number> beyond_double(std::string_view run);

// The end of the gap (whitespace and comments) that starts at `position`; `comment_seen` is set
// when a comment, also an unterminated one, was met. An unterminated block comment ends the gap
// at its "/".
std::size_t gap_end(std::string_view text, std::size_t position, bool& comment_seen) noexcept;

// The offset just past the closing quote of the string whose opening quote is at `open`, or none
// when the text ends first.
std::optional<std::size_t> string_end(std::string_view text, std::size_t open) noexcept;

// Whether a byte can belong to a scalar run: ASCII letters, digits, "+", "-" and ".".
bool is_scalar_byte(char c) noexcept;

}  // namespace quorvel::comparison::json::syntax
