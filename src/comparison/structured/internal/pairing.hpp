#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace quorvel::comparison::structured {

// The work limits of one matching: right positions visited and candidates looked at.
inline constexpr std::size_t matching_visit_limit = 20'000'000;
inline constexpr std::size_t matching_look_limit = 2'000'000'000;

// Pairs as many left items with alike right items as it can, each item at most once: every pair
// is tested once, a greedy pass is followed by augmenting paths within the work limits. The pairs
// come in ascending order of their right items.
std::vector<std::pair<std::size_t, std::size_t>> most_pairs(const std::vector<std::size_t>& left,
                                                           const std::vector<std::size_t>& right,
                                                           const std::function<bool(std::size_t, std::size_t)>& alike);

}  // namespace quorvel::comparison::structured
