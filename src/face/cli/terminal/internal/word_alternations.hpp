#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::cli::terminal::textmate {

// The pattern (Oniguruma syntax) with each group that only chooses between words of ASCII
// letters, digits and underscores, such as a grammar's list of keywords, written as a tree of
// their shared beginnings: "(?:do|double|if)" becomes "(?:do(?:|uble)|if)". Oniguruma tries the
// words of a group one by one; the tree rules most of them out at their first character.
// Words that start alike keep their order and others cannot match at the same place, so every
// match, and the order in which backtracking meets them, is the same. None when no group
// changes, or when the pattern sets options or holds constructs this reading does not follow.
std::optional<std::string> factor_word_alternations(std::string_view pattern);

// Matches the pattern as written and as factored at every place of each text and describes the
// first place where the outcome or a capture differs; empty when none does, or when nothing is
// factored. For checking the rewriting.
std::string compare_factored(std::string_view pattern, std::span<const std::string_view> texts);

}  // namespace quorvel::cli::terminal::textmate
