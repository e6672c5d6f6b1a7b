/*
 * Aligns two sequences of line identities under a step budget and gives back an edit script in
 * whole-sequence positions. Texts are first interned into one table for both sides, so the
 * searches work on identities instead of strings. align_ids cuts the sequences at the anchors and
 * hands the remaining budget from stretch to stretch; diff_line_ids searches one stretch and
 * retries around unique lines when the budget is spent. A thread-local flag tells the caller when
 * the retry was given up and the first answer was kept.
 */
#include "engines/text/line_alignment.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "engines/text/intern.hpp"
#include "engines/text/line_search.hpp"
#include "engines/text/patience_diff.hpp"

namespace quorvel::comparison::text {

// The code here raises the flag but does not lower it, so a caller that skips the clearing may
// read the answer of an earlier alignment on the same thread.
thread_local bool ALIGNMENT_CUT_SHORT = false;

namespace {

template <typename Key>
EditScript diff_keys_with_budget_of(std::span<const Key> left, std::span<const Key> right, const CancelCheck& cancel) {
  // One table has to serve both sides; with two, equal lines would not share an identity.
  TextInternTable table(left.size() + right.size());
  const std::vector<LineId> left_ids = intern(left, table);
  const std::vector<LineId> right_ids = intern(right, table);
  // A stop gives an empty script, which does not say that it was stopped, so the caller has to ask
  // the cancel check itself.
  if (cancel()) return {};
  std::uint64_t budget = LINE_STEP_BUDGET;
  return diff_line_ids(left_ids, right_ids, budget, cancel);
}

// Appends the operations of one stretch, moved to whole-sequence positions.
void append_shifted(EditScript& script, const EditScript& part, std::size_t left_start, std::size_t right_start) {
  for (EditOperation operation : part) {
    operation.left_start += left_start;
    operation.right_start += right_start;
    append_operation(script, operation);
  }
}

}  // namespace

EditScript diff_line_ids(std::span<const LineId> left, std::span<const LineId> right, std::uint64_t& budget,
                         const CancelCheck& cancel) {
  EditScript first = diff_ids(left, right, budget, cancel);
  // Exactly 0 means the search ran out of steps. A stop at this point returns the first answer
  // without raising the flag.
  if (budget != 0 || cancel()) return first;
  constexpr std::size_t positions = std::numeric_limits<std::uint32_t>::max();
  if (left.size() >= positions || right.size() >= positions) {
    ALIGNMENT_CUT_SHORT = true;
    return first;
  }
  const auto run = longest_rising_run(unique_pairs(left, right));
  // The quarter rule in whole numbers: with 2,000 lines on the shorter side, 500 pairs give 2,000
  // and go on, while 499 give 1,996 and give up.
  if (4 * run.size() < std::min(left.size(), right.size())) {
    ALIGNMENT_CUT_SHORT = true;
    return first;
  }
  EditScript script;
  std::size_t left_at = 0;
  std::size_t right_at = 0;
  auto gap = [&](std::size_t left_end, std::size_t right_end) {
    if (cancel()) return false;
    // Neighbouring unique lines leave most gaps empty.
    if (left_end == left_at && right_end == right_at) return true;
    // The gaps draw on budgets of their own and do not refill the caller's, which stays at 0 for
    // the stretches that follow.
    std::uint64_t gap_budget = LINE_STEP_BUDGET;
    append_shifted(script, diff_ids(left.subspan(left_at, left_end - left_at), right.subspan(right_at, right_end - right_at),
                                    gap_budget, cancel),
                   left_at, right_at);
    return true;
  };
  for (const auto& [l, r] : run) {
    if (!gap(l, r)) {
      // A stopped retry drops its partial script, which would cover just the front of the
      // sequences, and falls back on the first answer.
      ALIGNMENT_CUT_SHORT = true;
      return first;
    }
    append_operation(script, EditOperation::equal(l, r, 1));
    // Both marks step past the pair. After the pair (3, 5), a next pair (4, 6) leaves an empty
    // gap.
    left_at = l + 1;
    right_at = r + 1;
  }
  // The lines after the last pair need a gap too; without it the script would end early.
  if (!gap(left.size(), right.size())) {
    ALIGNMENT_CUT_SHORT = true;
    return first;
  }
  return script;
}

std::uint64_t diff_segment(std::span<const LineId> left, std::span<const LineId> right, std::size_t left_start,
                           std::size_t left_end, std::size_t right_start, std::size_t right_end,
                           std::uint64_t budget, const CancelCheck& cancel, EditScript& script) {
  if (left_start == left_end && right_start == right_end) return budget;
  const EditScript part = diff_line_ids(left.subspan(left_start, left_end - left_start),
                                        right.subspan(right_start, right_end - right_start), budget, cancel);
  append_shifted(script, part, left_start, right_start);
  return budget;
}

std::optional<EditScript> align_ids(std::span<const LineId> left, std::span<const LineId> right,
                                    std::span<const Anchor> anchors, const CancelCheck& cancel, std::uint64_t budget) {
  // Without anchors a stop does not give an empty optional, so callers have to ask the cancel
  // check again afterwards.
  if (anchors.empty()) return diff_line_ids(left, right, budget, cancel);
  EditScript script;
  std::size_t left_at = 0;
  std::size_t right_at = 0;
  auto stretch_to = [&](const Anchor& anchor) {
    if (cancel()) return false;
    // Anchors come sorted and never cross; two may fall on the same place.
    const std::size_t left_end = std::clamp(anchor.left, left_at, left.size());
    // The bounds stay in order because the marks step past a pair only while both are below the
    // sizes. After the pair (2, 3), an anchor at left 2 is lifted to 3, so no line is aligned
    // twice.
    const std::size_t right_end = std::clamp(anchor.right, right_at, right.size());
    budget = diff_segment(left, right, left_at, left_end, right_at, right_end, budget, cancel, script);
    left_at = left_end;
    right_at = right_end;
    if (anchor.both && left_at < left.size() && right_at < right.size()) {
      append_operation(script, left[left_at] == right[right_at] ? EditOperation::equal(left_at, right_at, 1)
                                                                : EditOperation::replacement(left_at, 1, right_at, 1));
      ++left_at;
      ++right_at;
    }
    return true;
  };
  for (const Anchor& anchor : anchors) {
    if (!stretch_to(anchor)) return std::nullopt;
  }
  // A closing anchor at both ends aligns what is left after the last one; it pairs nothing,
  // because its flag is false.
  if (!stretch_to({left.size(), right.size(), false})) return std::nullopt;
  return script;
}

std::optional<EditScript> align_values(std::span<const std::string_view> left, std::span<const std::string_view> right,
                                       std::span<const Anchor> anchors, const CancelCheck& cancel) {
  TextInternTable table(left.size() + right.size());
  const std::vector<LineId> left_ids = intern(left, table);
  const std::vector<LineId> right_ids = intern(right, table);
  return align_ids(left_ids, right_ids, anchors, cancel);
}

EditScript diff_keys_with_budget(std::span<const std::string> left, std::span<const std::string> right,
                                 const CancelCheck& cancel) {
  // The overloads name their key type because a template cannot deduce a span's element type from
  // a vector argument.
  return diff_keys_with_budget_of(left, right, cancel);
}

EditScript diff_keys_with_budget(std::span<const std::string_view> left, std::span<const std::string_view> right,
                                 const CancelCheck& cancel) {
  return diff_keys_with_budget_of(left, right, cancel);
}

}  // namespace quorvel::comparison::text
