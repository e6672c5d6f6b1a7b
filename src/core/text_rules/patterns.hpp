#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/encodings/byte_range.hpp"

// Regular expressions of ignore rules: compiled under a size limit, with Unicode classes, and
// their failures worded for the user.
namespace quorvel::comparison::text_rules {

using encodings::ByteRange;

// The compiled-size limit of one pattern, and of each pattern of a set of line patterns.
inline constexpr std::int64_t pattern_size_limit = 2 * 1024 * 1024;

// A failure of the regular-expression engine.
struct RegexError {
  // The compiled pattern would exceed its size limit.
  bool too_large = false;
  // The engine's message; its last line that begins with "error: " explains a syntax error.
  std::string message;
};

// One compiled pattern. `\d`, `\s` and `\w` and their negations match Unicode digits, White_Space
// and word characters; `\b` looks at ASCII word characters only. Read-only once built, so one
// pattern may be used from several threads at once.
class Pattern {
 public:
  struct Compiled;
  explicit Pattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  // Appends the byte ranges of the matches in `line`, found left to right without overlaps;
  // empty matches are left out.
  void push_matches(std::string_view line, std::vector<ByteRange>& out) const;
  // Whether the pattern matches anywhere in `line`.
  bool matches(std::string_view line) const;

 private:
  friend class PatternSet;
  std::shared_ptr<const Compiled> compiled_;
};

// Compiles one pattern alone, within `pattern_size_limit`.
std::expected<Pattern, RegexError> build(std::string_view pattern);

// Several patterns tested together; a line matches when any of them matches.
class PatternSet {
 public:
  // Compiles the patterns, each already compiled alone, into one set within
  // `pattern_size_limit` times their number.
  static std::expected<PatternSet, RegexError> build(std::vector<Pattern> patterns);

  bool matches_any(std::string_view line) const;

  struct Compiled;

 private:
  explicit PatternSet(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// "is not a valid regular expression: …" or "is too complex to match; …", to complete a sentence
// that names the pattern.
std::string describe_regex_error(const RegexError& error);

// The first 80 characters of a text, then "…" when it has more, inside double quotes.
std::string quoted(std::string_view text);

}  // namespace quorvel::comparison::text_rules
