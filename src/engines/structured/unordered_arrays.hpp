#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engines/structured/walk.hpp"

namespace quorvel::comparison::structured {

// The best matching is searched only up to this many candidate pairs; items are tried pair by pair
// only up to this product of lengths; larger arrays get at most this many likeness tests.
inline constexpr std::size_t most_pairs_bound = 65'536;
inline constexpr std::size_t pairwise_bound = 4'000'000;
inline constexpr std::size_t likeness_budget = 250'000;

// Compares two arrays as bags of items: items are paired, and those left without a partner are
// reported as removed or added.
void walk_unordered_array(Items left, Items right, const std::string& path,
                          const Context& context, Differences& differences, std::size_t depth);

// Pairs numeric items that lie within the tolerance, in one pass over both sorted sides.
void numbers_paired_nearest(Items left, Items right, const Context& context,
                            std::vector<bool>& left_matched, std::vector<bool>& right_matched);

}  // namespace quorvel::comparison::structured
