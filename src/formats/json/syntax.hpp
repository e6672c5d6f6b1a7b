#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"
#include "base/value/value.hpp"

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
  value::SpellingTable spellings;        // in reading order
  bool lenient = false;                  // comments or trailing commas were met
};

// The same reading as an arena tree, whose numbers keep the spellings their values cannot hold.
struct DocumentRead {
  value::Document document;
  std::vector<DuplicateKey> duplicates;  // in reading order
  bool lenient = false;
};

// Why reading stopped. The first fifteen are the faults of standard JSON syntax that the reading
// errors put in plain words; the rest are the reader's own.
enum class Reason : std::uint8_t {
  ExpectedColon,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  TrailingCharacters,
  EndInValue,
  ExpectedLiteral,
  ExpectedValue,
  TrailingComma,
  InvalidEscape,
  InvalidNumber,
  EndInString,
  EndInObject,
  NameNotString,
  EndInArray,
  ControlCharacter,
  NotAValue,          // a scalar run that is no literal and no number
  UndecodableString,  // a raw control character, an unknown escape or a lone surrogate
  InvalidUtf8,        // a string holds bytes that are not UTF-8; the position is the first of them
  TooDeep,            // a container at depth 500; the position is its opening bracket
};

// Where and why reading stopped: a byte offset into the text that was read.
struct Failure {
  std::size_t position = 0;
  Reason reason = Reason::ExpectedValue;

  bool too_deep() const noexcept { return reason == Reason::TooDeep; }
  bool invalid_utf8() const noexcept { return reason == Reason::InvalidUtf8; }
  // The text ended where more was needed (the position is then the text's length).
  bool at_end() const noexcept {
    return reason == Reason::EndInValue || reason == Reason::EndInString || reason == Reason::EndInObject ||
           reason == Reason::EndInArray;
  }
  // The 1-based line and column of the position in `text`, the text as written (see line_and_column).
  std::pair<std::size_t, std::size_t> line_and_column(std::string_view text) const;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// 1-based line and column of a byte position; the column counts characters (of bytes that are
// not UTF-8, those that are not continuation bytes), and only line feeds start lines.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t position);

class TextSupply;

// Reads one whole document: RFC 8259 JSON plus comments and trailing commas. A byte-order mark
// is not skipped here.
std::expected<DocumentRead, Failure> read_document(std::string_view text);
// The same reading of a text that is read through a window (see tokenizer.hpp): the same tree,
// or the same failure at the same offset.
std::expected<DocumentRead, Failure> read_document(TextSupply& supply);
// The same reading as a heap tree with its spelling table, for the engines that still take one.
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

}  // namespace quorvel::comparison::json::syntax
