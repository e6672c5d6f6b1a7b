#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvel::comparison::text_numbers {

// Set on this thread when a pairing stopped at one of its work limits and may have paired fewer
// lines than it could. Whoever reports it clears it before the work it reports on.
extern thread_local bool PAIRING_CUT_SHORT;

// The work one matching call may do at most.
inline constexpr std::uint64_t MATCHING_VISITS = 20'000'000;
inline constexpr std::uint64_t MATCHING_LOOKS = 2'000'000'000;

struct MatchingLimits {
  // Right members marked as visited, over all searches together.
  std::uint64_t visits = MATCHING_VISITS;
  // Candidates looked at, over all searches together.
  std::uint64_t looks = MATCHING_LOOKS;
};

// For each left member its candidate right members, in order of preference.
using CandidateLists = std::vector<std::vector<std::uint32_t>>;

// For each right member, the left member matched with it, or none. Pairs as many members as it
// can within the limits: greedily first, then by augmenting paths; at a limit it keeps what it
// has found and sets PAIRING_CUT_SHORT.
std::vector<std::optional<std::uint32_t>> matching(const CandidateLists& candidates, std::size_t right_count,
                                                   MatchingLimits limits = {});

// Pairs as many left items with alike right items as `matching` can; the pairs (left item,
// right item) come in ascending right order.
std::vector<std::pair<std::size_t, std::size_t>> most_pairs(std::span<const std::size_t> left_items,
                                                            std::span<const std::size_t> right_items,
                                                            const std::function<bool(std::size_t, std::size_t)>& alike);

}  // namespace quorvel::comparison::text_numbers
