/*
 * Pairs left with right members so that as many as possible get a partner. A greedy pass gives
 * each left member its first free candidate; those left waiting then search for a chain of earlier
 * pairs that can be shifted to free a place. The state is one array holding the left partner of
 * each right member, and all searches draw on the same work limits. most_pairs builds the
 * candidate lists from a predicate and translates positions back to items.
 */
#include "core/text_numbers/matching.hpp"

#include <limits>

namespace quorvel::comparison::text_numbers {

thread_local bool PAIRING_CUT_SHORT = false;

namespace {

constexpr std::uint32_t NO_PARTNER = std::numeric_limits<std::uint32_t>::max();

// One level of the search, kept on an explicit stack so that long chains do not deepen the call
// stack. next_candidate lets a level resume where it stopped.
struct SearchFrame {
  std::uint32_t left = 0;
  std::size_t next_candidate = 0;
};

// One depth-first search for an augmenting path from `start`. Returns whether it paired `start`.
bool augment_from(std::uint32_t start, const CandidateLists& candidates, std::uint32_t pass,
                  std::vector<std::uint32_t>& marks, std::vector<std::uint32_t>& partner, MatchingLimits& left_over) {
  std::vector<SearchFrame> stack{{start, 0}};
  // path[i] is the right member reached from stack[i].
  std::vector<std::uint32_t> path;
  while (!stack.empty()) {
    SearchFrame& top = stack.back();
    const std::vector<std::uint32_t>& list = candidates[top.left];
    // Once a limit reaches zero, each level is popped in turn and the search fails. Partners
    // change only on success, so the pairs found earlier stay intact.
    if (top.next_candidate == list.size() || left_over.visits == 0 || left_over.looks == 0) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const std::uint32_t right = list[top.next_candidate++];
    --left_over.looks;
    // A right member already reached in this pass is not entered again, which also keeps the
    // search from going round in circles.
    if (marks[right] == pass) continue;
    marks[right] = pass;
    --left_over.visits;
    if (partner[right] == NO_PARTNER) {
      partner[right] = top.left;
      // Each right member on the path passes to the left member that reached it. With candidates
      // {0, 1} and {0}, left 1 reaches right 0, whose partner left 0 moves to right 1.
      for (std::size_t i = 0; i < path.size(); ++i) partner[path[i]] = stack[i].left;
      return true;
    }
    path.push_back(right);
    // Growing the stack may move its frames, so top must not be used after this.
    stack.push_back({partner[right], 0});
  }
  return false;
}

}  // namespace

std::vector<std::optional<std::uint32_t>> matching(const CandidateLists& candidates, std::size_t right_count,
                                                   MatchingLimits limits) {
  std::vector<std::uint32_t> partner(right_count, NO_PARTNER);
  std::vector<std::uint32_t> waiting;
  for (std::uint32_t left = 0; left < candidates.size(); ++left) {
    bool paired = false;
    for (const std::uint32_t right : candidates[left]) {
      if (partner[right] == NO_PARTNER) {
        partner[right] = left;
        paired = true;
        break;
      }
    }
    if (!paired) waiting.push_back(left);
  }
  // Passes count from 1, so the initial zeros mean "not reached yet" and the marks need no
  // clearing between searches.
  std::vector<std::uint32_t> marks(waiting.empty() ? 0 : right_count, 0);
  std::uint32_t pass = 0;
  for (const std::uint32_t left : waiting) {
    // Members still waiting get no search at all, so the result may be short even if the last
    // search succeeded.
    if (limits.visits == 0 || limits.looks == 0) {
      PAIRING_CUT_SHORT = true;
      break;
    }
    const bool paired = augment_from(left, candidates, ++pass, marks, partner, limits);
    // A search abandoned at a limit may have missed a path.
    if (!paired && (limits.visits == 0 || limits.looks == 0)) PAIRING_CUT_SHORT = true;
  }
  std::vector<std::optional<std::uint32_t>> out(right_count);
  for (std::size_t right = 0; right < right_count; ++right) {
    if (partner[right] != NO_PARTNER) out[right] = partner[right];
  }
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> most_pairs(std::span<const std::size_t> left_items,
                                                            std::span<const std::size_t> right_items,
                                                            const std::function<bool(std::size_t, std::size_t)>& alike) {
  CandidateLists candidates(left_items.size());
  for (std::size_t i = 0; i < left_items.size(); ++i) {
    for (std::uint32_t j = 0; j < right_items.size(); ++j) {
      // Candidates are added in ascending order, so the greedy pass prefers the earliest free
      // right item.
      if (alike(left_items[i], right_items[j])) candidates[i].push_back(j);
    }
  }
  const auto partners = matching(candidates, right_items.size());
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t j = 0; j < partners.size(); ++j) {
    if (partners[j]) pairs.emplace_back(left_items[*partners[j]], right_items[j]);
  }
  return pairs;
}

}  // namespace quorvel::comparison::text_numbers
