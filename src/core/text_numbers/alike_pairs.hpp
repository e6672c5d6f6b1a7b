#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/text_numbers/number.hpp"

namespace quorvel::comparison::text_numbers {

// (left position, right position).
using LinePair = std::pair<std::size_t, std::size_t>;

// Above this many line pairs the exact table gives way to two greedy passes.
inline constexpr std::size_t ALIKE_TABLE_CELLS = 4'194'304;

// Pairs of alike lines (equal wordings, numbers within the tolerance), ascending on both sides,
// chosen to leave as few lines unpaired as possible: exactly up to ALIKE_TABLE_CELLS line pairs,
// greedily beyond (and then nothing unless the pairs leave fewer changed lines than none would).
std::vector<LinePair> alike_pairs(std::span<const LineNumbersView> left, std::span<const LineNumbersView> right,
                                  double tolerance);

// Greedy pairing in order: each left line takes the first alike right line among the first
// `look_ahead` right lines of its wording that come after the last paired right line.
std::vector<LinePair> alike_pairs_in_turn(std::span<const LineNumbersView> left, std::span<const LineNumbersView> right,
                                          std::size_t look_ahead, double tolerance);

// The changed lines a list of pairs leaves: over the gaps before each pair and after the last,
// the larger of the two sides' counts of unpaired lines.
std::size_t pairing_cost(std::span<const LinePair> pairs, std::size_t left_count, std::size_t right_count);

}  // namespace quorvel::comparison::text_numbers
