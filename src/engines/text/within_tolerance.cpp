/*
 * Turns the edit script of a line diff into one in which lines whose numbers differ within the
 * tolerance count as equal. A script is unfolded into one step per line, the steps are rewritten
 * in place, and the result is folded back into operations. Rewriting alternates between pairing
 * alike lines inside mixed changes and sliding one-sided runs beside a change of the other kind,
 * since a slide can bring together lines that the pairing can then match. This runs on the given
 * script and, if changes remain, on a second script diffed from the wordings; the better result is
 * returned.
 */
#include "engines/text/within_tolerance.hpp"

#include <algorithm>

#include "engines/text/line_alignment.hpp"
#include "engines/text/patience_diff.hpp"
#include "core/text_numbers/alike_pairs.hpp"

namespace quorvel::comparison::text {

namespace {

using Kind = DiffStep::Kind;

// How far a pure run may slide, and how often the joining is repeated.
constexpr std::size_t SLIDE_LOOK_OUT = 1000;
// A slide can make a change mixed and the next pairing can split it again, so one pass may open
// work for another; the cap ends the loop even while runs still slide.
constexpr int JOINING_PASSES = 4;

// A change's left lines as removed steps, then its right lines as added steps.
void append_change_steps(std::vector<DiffStep>& steps, const EditOperation& operation) {
  for (std::size_t i = 0; i < operation.left_length; ++i) steps.push_back(DiffStep::removed(operation.left_start + i));
  for (std::size_t i = 0; i < operation.right_length; ++i) steps.push_back(DiffStep::added(operation.right_start + i));
}

// Unfolds operations into single lines, so that runs can be shifted and split line by line.
std::vector<DiffStep> steps_of(std::span<const EditOperation> script) {
  std::vector<DiffStep> steps;
  for (const EditOperation& operation : script) {
    if (operation.kind != EditKind::Equal) {
      append_change_steps(steps, operation);
      continue;
    }
    for (std::size_t i = 0; i < operation.left_length; ++i) {
      steps.push_back(DiffStep::equal(operation.left_start + i, operation.right_start + i));
    }
  }
  return steps;
}

// Gives the index just past the change that starts at `start`: the next equal step, or the end of
// the steps.
std::size_t run_end(std::span<const DiffStep> steps, std::size_t start) {
  while (start < steps.size() && steps[start].kind != Kind::Equal) ++start;
  return start;
}

// The joining passes over the steps of one script.
class Joiner {
 public:
  // Both arguments are kept by reference, so the steps and the context must outlive the joiner.
  Joiner(std::vector<DiffStep>& steps, const ToleranceContext& context) : steps_(steps), context_(context) {}

  // One pass; whether some run slid.
  bool pass() {
    bool slid = false;
    std::size_t i = 0;
    while (i < steps_.size()) {
      if (steps_[i].kind == Kind::Equal) {
        ++i;
        continue;
      }
      const std::size_t end = run_end(steps_, i);
      const bool removed = steps_[i].kind == Kind::Removed;
      const bool pure = std::all_of(steps_.begin() + i, steps_.begin() + end,
                                    [&](const DiffStep& s) { return s.kind == steps_[i].kind; });
      // Only a run of one kind slides; a mixed change already offers both sides to the pairing.
      if (!pure) {
        i = end;
        continue;
      }
      if (const std::size_t up = backward_slide(i, end, removed)) {
        slide_up(i, end, up, removed);
        slid = true;
        // The run now ends at end - up, so the walk goes on at the equal steps moved behind it:
        // with i = 2, end = 4 and up = 1 it continues at 3.
        i = i - up + (end - i);
      } else if (const std::size_t down = forward_slide(i, end, removed)) {
        slide_down(i, end, down, removed);
        slid = true;
        // The walk resumes at the run's new start. There it touches a change holding the other
        // kind, so the whole stretch is mixed and gets skipped.
        i += down;
      } else {
        i = end;
      }
    }
    return slid;
  }

 private:
  // Selects the line number on the run's own side, the only one a slide alters: left for removed
  // steps, right for added ones.
  std::size_t& line_of(DiffStep& step, bool left_side) { return left_side ? step.left : step.right; }
  std::size_t line_of(const DiffStep& step, bool left_side) const { return left_side ? step.left : step.right; }

  bool same_text(bool left_side, std::size_t a, std::size_t b) const {
    const std::span<const std::string_view> texts = left_side ? context_.left.texts : context_.right.texts;
    return texts[a] == texts[b];
  }

  // Whether the change that ends at `last` (walking back) or starts at `first` (walking on)
  // holds a step of the kind the run lacks.
  bool holds_other_kind(std::size_t from, bool backward, bool removed) const {
    // The neighbouring change may begin with steps of the run's own kind, so all of it is
    // searched, not just its nearest step.
    const Kind other = removed ? Kind::Added : Kind::Removed;
    for (std::size_t q = from; q < steps_.size() && steps_[q].kind != Kind::Equal; q = backward ? q - 1 : q + 1) {
      if (steps_[q].kind == other) return true;
      if (backward && q == 0) break;
    }
    return false;
  }

  std::size_t backward_slide(std::size_t start, std::size_t end, bool removed) const {
    const std::size_t first = line_of(steps_[start], removed);
    const std::size_t last = line_of(steps_[end - 1], removed);
    const std::size_t limit = std::min(start, SLIDE_LOOK_OUT);
    for (std::size_t m = 1; m <= limit; ++m) {
      if (steps_[start - m].kind == Kind::Equal) {
        if (!same_text(removed, first - m, last - m + 1)) return 0;
        continue;
      }
      return m >= 2 && holds_other_kind(start - m, true, removed) ? m - 1 : 0;
    }
    // Reached when the steps begin, or the look-out ends, before another change is met.
    return 0;
  }

  std::size_t forward_slide(std::size_t start, std::size_t end, bool removed) const {
    const std::size_t first = line_of(steps_[start], removed);
    const std::size_t last = line_of(steps_[end - 1], removed);
    const std::size_t limit = std::min(steps_.size() - end, SLIDE_LOOK_OUT);
    for (std::size_t g = 1; g <= limit; ++g) {
      if (steps_[end + g - 1].kind == Kind::Equal) {
        if (!same_text(removed, first + g - 1, last + g)) return 0;
        continue;
      }
      return g >= 2 && holds_other_kind(end + g - 1, false, removed) ? g - 1 : 0;
    }
    return 0;
  }

  // The h equal steps before the run move after it, taking the run's last lines on its side.
  void slide_up(std::size_t start, std::size_t end, std::size_t h, bool removed) {
    const std::size_t last = line_of(steps_[end - 1], removed);
    // Copied out first, because the shifted run overwrites these places.
    std::vector<DiffStep> equals(steps_.begin() + static_cast<std::ptrdiff_t>(start - h),
                                 steps_.begin() + static_cast<std::ptrdiff_t>(start));
    // Each target lies h places lower, so ascending order reads every run step before it is
    // overwritten.
    for (std::size_t k = start; k < end; ++k) {
      DiffStep step = steps_[k];
      line_of(step, removed) -= h;
      steps_[k - h] = step;
    }
    for (std::size_t k = 0; k < h; ++k) {
      line_of(equals[k], removed) = last - h + 1 + k;
      steps_[end - h + k] = equals[k];
    }
  }

  // The h equal steps after the run move before it, taking the run's first lines on its side.
  void slide_down(std::size_t start, std::size_t end, std::size_t h, bool removed) {
    const std::size_t first = line_of(steps_[start], removed);
    std::vector<DiffStep> equals(steps_.begin() + static_cast<std::ptrdiff_t>(end),
                                 steps_.begin() + static_cast<std::ptrdiff_t>(end + h));
    // Goes from the back, since targets lie h places higher and a forward walk would overwrite
    // unread steps when h is smaller than the run.
    for (std::size_t k = end; k-- > start;) {
      DiffStep step = steps_[k];
      line_of(step, removed) += h;
      steps_[k + h] = step;
    }
    for (std::size_t k = 0; k < h; ++k) {
      line_of(equals[k], removed) = first + k;
      steps_[start + k] = equals[k];
    }
  }

  std::vector<DiffStep>& steps_;
  const ToleranceContext& context_;
};

std::vector<text_numbers::LineNumbersView> views_of(const LinesWithNumbers& side, std::size_t start, std::size_t count) {
  std::vector<text_numbers::LineNumbersView> views;
  views.reserve(count);
  for (std::size_t i = start; i < start + count; ++i) views.push_back({side.wordings[i], side.numbers[i]});
  return views;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> alike_pairs_in_ranges(const ToleranceContext& context,
                                                                       std::size_t left_start, std::size_t left_count,
                                                                       std::size_t right_start,
                                                                       std::size_t right_count) {
  return text_numbers::alike_pairs(views_of(context.left, left_start, left_count),
                                   views_of(context.right, right_start, right_count), context.tolerance);
}

void alike_taken_as_equal(std::vector<DiffStep>& steps, const ToleranceContext& context,
                          const AlikePairsFunction& alike_pairs) {
  std::vector<DiffStep> out;
  out.reserve(steps.size());
  std::size_t i = 0;
  while (i < steps.size()) {
    if (steps[i].kind == Kind::Equal) {
      out.push_back(steps[i++]);
      continue;
    }
    const std::size_t end = run_end(steps, i);
    std::size_t removed = 0;
    std::size_t added = 0;
    std::size_t left_start = 0;
    std::size_t right_start = 0;
    // Lines of one kind are consecutive within a change, so a first line and a count describe each
    // side even where removed and added steps alternate.
    for (std::size_t k = i; k < end; ++k) {
      if (steps[k].kind == Kind::Removed && removed++ == 0) left_start = steps[k].left;
      if (steps[k].kind == Kind::Added && added++ == 0) right_start = steps[k].right;
    }
    const auto pairs = removed > 0 && added > 0 ? alike_pairs(context, left_start, removed, right_start, added)
                                                : std::vector<std::pair<std::size_t, std::size_t>>{};
    // Without pairs, which includes every one-sided change, the steps keep their order.
    if (pairs.empty()) {
      out.insert(out.end(), steps.begin() + static_cast<std::ptrdiff_t>(i), steps.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
      continue;
    }
    std::size_t left_at = 0;
    std::size_t right_at = 0;
    // Writes the lines before the given offsets that are still due, removed before added. Pairs
    // must ascend on both sides for each line to come out exactly once. With 3 removed lines, 2
    // added lines and the pair (1, 1), the output is removed 0, added 0, equal 1/1, removed 2.
    auto unpaired_up_to = [&](std::size_t left_end, std::size_t right_end) {
      for (; left_at < left_end; ++left_at) out.push_back(DiffStep::removed(left_start + left_at));
      for (; right_at < right_end; ++right_at) out.push_back(DiffStep::added(right_start + right_at));
    };
    for (const auto& [l, r] : pairs) {
      unpaired_up_to(l, r);
      out.push_back(DiffStep::equal(left_start + l, right_start + r));
      ++left_at;
      ++right_at;
    }
    unpaired_up_to(removed, added);
    i = end;
  }
  // The vector object stays the same, so the reference a Joiner holds to it remains valid.
  steps = std::move(out);
}

EditScript operations_of_steps(std::span<const DiffStep> steps) {
  EditScript script;
  std::size_t left = 0;
  std::size_t right = 0;
  std::size_t i = 0;
  while (i < steps.size()) {
    std::size_t end = i;
    if (steps[i].kind == Kind::Equal) {
      while (end < steps.size() && steps[end].kind == Kind::Equal) ++end;
      script.push_back(EditOperation::equal(left, right, end - i));
      left += end - i;
      right += end - i;
      i = end;
      continue;
    }
    end = run_end(steps, i);
    const auto removed = static_cast<std::size_t>(
        std::count_if(steps.begin() + static_cast<std::ptrdiff_t>(i), steps.begin() + static_cast<std::ptrdiff_t>(end),
                      [](const DiffStep& s) { return s.kind == Kind::Removed; }));
    // The order of kinds inside a change is dropped: removed, added, removed at left 1 and right 1
    // becomes one replacement of 2 lines by 1.
    const std::size_t added = end - i - removed;
    if (added == 0) {
      script.push_back(EditOperation::deletion(left, removed, right));
    } else if (removed == 0) {
      script.push_back(EditOperation::insertion(left, right, added));
    } else {
      script.push_back(EditOperation::replacement(left, removed, right, added));
    }
    left += removed;
    right += added;
    i = end;
  }
  return script;
}

EditScript changes_joined(std::span<const EditOperation> script, const ToleranceContext& context) {
  std::vector<DiffStep> steps = steps_of(script);
  Joiner joiner(steps, context);
  for (int pass = 0; pass < JOINING_PASSES; ++pass) {
    // Pairing comes before sliding, as a pair splits a mixed change and may leave one-sided runs
    // that can slide.
    alike_taken_as_equal(steps, context, alike_pairs_in_ranges);
    if (steps.empty() || !joiner.pass()) break;
  }
  // If the last allowed pass still slid a run, the change it joined has not been paired yet.
  alike_taken_as_equal(steps, context, alike_pairs_in_ranges);
  return operations_of_steps(steps);
}

EditScript changes_within_tolerance(std::span<const EditOperation> script, const LinesWithNumbers& left,
                                    const LinesWithNumbers& right, double tolerance) {
  const ToleranceContext context{left, right, tolerance};
  EditScript joined = changes_joined(script, context);
  if (changed_count(joined) == 0) return joined;
  // Saved before the wording diff, which can alter the flag, so that the flag returned belongs to
  // the script returned.
  const bool cut_short_before = ALIGNMENT_CUT_SHORT;
  const EditScript wording_script = diff_keys_with_budget(left.wordings, right.wordings, never_cancel());
  std::vector<DiffStep> steps;
  for (const EditOperation& operation : wording_script) {
    if (operation.kind != EditKind::Equal) {
      append_change_steps(steps, operation);
      continue;
    }
    // Lines of equal wording are equal when their numbers are alike, else removed and added.
    for (std::size_t i = 0; i < operation.left_length; ++i) {
      const std::size_t l = operation.left_start + i;
      const std::size_t r = operation.right_start + i;
      if (text_numbers::numbers_within_tolerance(left.numbers[l], right.numbers[r], tolerance)) {
        steps.push_back(DiffStep::equal(l, r));
      } else {
        // Equal wording alone is not enough here; the two steps form a change that the joining may
        // still pair differently.
        steps.push_back(DiffStep::removed(l));
        steps.push_back(DiffStep::added(r));
      }
    }
  }
  EditScript by_wording = changes_joined(operations_of_steps(steps), context);
  // Both counts must improve; otherwise the script built from the given diff is kept.
  if (changed_count(by_wording) < changed_count(joined) && equal_count(by_wording) > equal_count(joined)) {
    return by_wording;
  }
  ALIGNMENT_CUT_SHORT = cut_short_before;
  return joined;
}

}  // namespace quorvel::comparison::text
