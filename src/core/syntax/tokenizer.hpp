#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/syntax/language_profiles.hpp"

namespace quorvel::comparison::syntax {

// One lexical piece of a text. Lines and columns count from 1; columns in UTF-16 code units.
// The end is the position of the first character after the token, or the end of the text.
struct Token {
  std::string text;
  std::size_t start_line = 0;
  std::size_t start_column = 0;
  std::size_t end_line = 0;
  std::size_t end_column = 0;

  friend bool operator==(const Token&, const Token&) = default;
};

// Cuts a text into tokens by the habits of its language: comments, strings, here-documents,
// numbers and identifiers are whole tokens, every other non-whitespace character is a token of
// its own, and whitespace and line ends are tokens as far as the profile's layout makes them
// significant. A line-end token's text is a single LF, whatever the line end was.
std::vector<Token> tokenize(std::string_view text, const LanguageProfile& profile);

// Hashes token texts with a seed drawn once per process, so that no input can be made to
// collide on purpose.
struct SeededTextHash {
  std::size_t operator()(std::string_view text) const noexcept;
};
// Token texts to dense ids; the keys are borrowed from the caller's token texts.
using TokenTable = std::unordered_map<std::string_view, std::uint32_t, SeededTextHash>;

// The id of each text: a text already in the table keeps its id, a new one gets the table's
// size, so ids run from 0 in order of first appearance across every call on one table.
std::vector<std::uint32_t> interned(std::span<const std::string_view> texts, TokenTable& table);

}  // namespace quorvel::comparison::syntax
