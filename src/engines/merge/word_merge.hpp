#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/merge/edit.hpp"

namespace quorvel::comparison::merge {

// Regions whose base, ours or theirs text holds more characters than this go straight to a
// conflict block: the limit bounds the word diffs.
inline constexpr std::size_t WORD_MERGE_CHARACTER_LIMIT = 10'000;

// The words of a text: maximal runs of characters that are all Unicode White_Space or all not;
// joined in order they give the text back.
std::vector<std::string_view> words(std::string_view text);

// The changes that turn the base line's words into the side line's, as word edits.
std::vector<Edit> word_edits(std::span<const std::string_view> base_words, std::string_view side_line);

// The region merged line by line, and in a line word by word, when ours and theirs changed
// different words separated by at least one word that is not white space; none otherwise.
std::optional<std::string> merge_line_words(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace quorvel::comparison::merge
