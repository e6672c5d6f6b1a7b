#pragma once

#include <string_view>
#include <vector>

#include "core/sequence_diff/edit_operation.hpp"

namespace quorvel::redline {

// The paragraphs of a text, as views into it: one final line feed is dropped, the rest split at
// every line feed (empty pieces kept), and each piece loses one trailing carriage return.
std::vector<std::string_view> paragraphs(std::string_view text);

// Nothing but Unicode White_Space (or nothing at all).
bool is_blank(std::string_view text) noexcept;

// Whether a pair is compared character by character: either side holds a Thai, kana or CJK
// ideograph character, which words do not separate.
bool compared_by_characters(std::string_view left, std::string_view right) noexcept;

// The word tokens of a text (maximal runs of White_Space or of other characters), or its character
// tokens (one per code point, an invalid byte sequence being one).
std::vector<std::string_view> word_tokens(std::string_view text);
std::vector<std::string_view> character_tokens(std::string_view text);

// Two paragraphs' tokens and the operations between them.
struct TokenComparison {
  std::vector<std::string_view> left;
  std::vector<std::string_view> right;
  comparison::sequence_diff::EditScript operations;

  // The tokens inside equal operations.
  std::size_t matched() const noexcept;
  // 2 × matched ÷ all tokens, in single precision; 0 without tokens.
  float similarity() const noexcept;
};

// Both paragraphs as tokens of the one kind the pair calls for, compared by the patience diff
// with its step budget (past it, the bounded fallback), so that one long changed paragraph cannot
// run for hours.
TokenComparison tokens(std::string_view left, std::string_view right);

}  // namespace quorvel::redline
