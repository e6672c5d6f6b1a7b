/*
 * Finds a large one-to-one pairing between two lists of items from a yes-or-no likeness test. The
 * test is run once for every left and right combination to build candidate lists, and the matching
 * then works on positions in those lists alone. Positions are turned back into the caller's items
 * at the end.
 */
#include <cstdint>
#include <optional>

#include "comparison/structured/internal/pairing.hpp"

namespace quorvel::comparison::structured {

namespace {

constexpr std::uint32_t no_partner = UINT32_MAX;

// Maximum matching over candidate lists: greedy first, then one augmenting search per left entry
// left over, on an explicit stack.
std::vector<std::uint32_t> matching(const std::vector<std::vector<std::uint32_t>>& candidates, std::size_t right_count) {
  std::vector<std::uint32_t> partner(right_count, no_partner);
  std::vector<std::uint32_t> waiting;
  for (std::uint32_t l = 0; l < candidates.size(); ++l) {
    bool paired = false;
    for (std::uint32_t r : candidates[l]) {
      if (partner[r] == no_partner) {
        partner[r] = l;
        paired = true;
        break;
      }
    }
    if (!paired) waiting.push_back(l);
  }
  // Both limits are shared by all searches. When one runs out, the pairs found so far stay valid,
  // but there may be fewer than possible.
  std::size_t visits = matching_visit_limit;
  std::size_t looks = matching_look_limit;
  std::vector<std::uint32_t> mark(right_count, 0);
  std::uint32_t pass = 0;
  for (std::uint32_t start : waiting) {
    if (visits == 0 || looks == 0) break;
    // A new pass number makes all earlier marks stale without clearing the array.
    ++pass;
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{start, 0}};
    std::vector<std::uint32_t> path;
    while (!stack.empty()) {
      // These names refer into the stack, so they must not be used after the emplace_back below.
      auto& [l, next] = stack.back();
      if (next >= candidates[l].size() || visits == 0 || looks == 0) {
        stack.pop_back();
        // path[i] is the right position that led from stack[i] to stack[i + 1], so path stays one
        // shorter than the stack and the starting entry has none to remove.
        if (!path.empty()) path.pop_back();
        continue;
      }
      const std::uint32_t r = candidates[l][next++];
      --looks;
      if (mark[r] == pass) continue;
      mark[r] = pass;
      --visits;
      // With candidates {0, 1} for left 0 and {0} for left 1, the greedy pass gives right 0 to
      // left 0. The search from left 1 reaches left 0 through right 0, finds right 1 free, and
      // ends with 1 to left 0 and 0 to left 1.
      if (partner[r] == no_partner) {
        // Augment: each right position on the way takes the left entry that reached it.
        partner[r] = l;
        for (std::size_t i = 0; i < path.size(); ++i) partner[path[i]] = stack[i].first;
        break;
      }
      path.push_back(r);
      stack.emplace_back(partner[r], 0);
    }
  }
  return partner;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> most_pairs(const std::vector<std::size_t>& left,
                                                           const std::vector<std::size_t>& right,
                                                           const std::function<bool(std::size_t, std::size_t)>& alike) {
  std::vector<std::vector<std::uint32_t>> candidates(left.size());
  for (std::size_t i = 0; i < left.size(); ++i)
    for (std::uint32_t j = 0; j < right.size(); ++j)
      if (alike(left[i], right[j])) candidates[i].push_back(j);
  const std::vector<std::uint32_t> partner = matching(candidates, right.size());
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t j = 0; j < right.size(); ++j)
    if (partner[j] != no_partner) pairs.emplace_back(left[partner[j]], right[j]);
  return pairs;
}

}  // namespace quorvel::comparison::structured
