/*
 * Turns the line comparison of two sheets into row events and matched pairs. The line differences
 * first become changed, removed and added events; equal texts among them are then joined into
 * moves, similar rows are paired, and changed pairs equal within the tolerance drop out. Positions
 * used by no event are paired off in order. Last, a heaviest chain of pairs in rising order
 * decides which rows count as having stayed in place; pairs off that chain come out as moved. The
 * steps build on each other, so their order matters.
 */
#include "engines/spreadsheet/row_matching.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "engines/spreadsheet/changed_cells.hpp"
#include "engines/spreadsheet/similar_rows.hpp"
#include "core/sequence_diff/intern.hpp"
#include "base/errors/cancelled_error.hpp"

namespace quorvel::comparison::document::spreadsheet {

namespace {

using Kind = RowEvent::Kind;
using Pair = std::pair<std::size_t, std::size_t>;


// The place of an event in the right sheet's order. An added event holds its right position in
// first; the others hold a right position or insertion point in second.
std::size_t order_key(const RowEvent& e) { return e.kind == Kind::Added ? e.first : e.second; }

// The heaviest chain of candidates rising in both positions; a pair that keeps its row number
// weighs more than all others together.
std::vector<bool> in_order_chain(std::span<const Pair> candidates, const Sheet& left, const Sheet& right,
                                 std::span<const std::size_t> left_rows, std::span<const std::size_t> right_rows) {
  const std::size_t n = candidates.size();
  std::vector<bool> on_chain(n, false);
  if (n == 0) return on_chain;
  std::size_t most_right = 0;
  for (const Pair& p : candidates) most_right = std::max(most_right, p.second);
  // Fenwick tree over right position + 1 of (total, candidate + 1), greater by total, then by candidate.
  struct Best {
    // Totals can reach n * (n + 2), which is why they are kept in 64 bits.
    std::uint64_t total = 0;
    std::size_t candidate = 0;  // 0: none
    bool operator<(const Best& o) const { return total != o.total ? total < o.total : candidate < o.candidate; }
  };
  // Slot 0 of the tree stays unused and position most_right lands in slot most_right + 1, hence
  // two more than the highest position.
  std::vector<Best> tree(most_right + 2);
  const auto query = [&](std::size_t end) {  // best among right positions below `end`
    Best best;
    // The expression i & (~i + 1) is the lowest set bit of i. For end 6 the loop reads slot 6,
    // which covers positions 4 and 5, then slot 4, which covers 0 to 3.
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) best = std::max(best, tree[i]);
    return best;
  };
  const auto update = [&](std::size_t at, Best value) {
    for (std::size_t i = at + 1; i < tree.size(); i += i & (~i + 1)) tree[i] = std::max(tree[i], value);
  };
  std::vector<std::size_t> predecessor(n, SIZE_MAX);
  Best end;
  // Candidates must come sorted by left position, each left position once. A lookup then sees only
  // candidates further left, and query(r) narrows them to smaller right positions, so a chain
  // rises on both sides.
  for (std::size_t i = 0; i < n; ++i) {
    const auto [l, r] = candidates[i];
    // With pairs (0,1), (1,0), (2,2) and rows numbered by position, only the last keeps its number
    // and weighs 5, the others 1 each. The first two tie and the later candidate wins, so the
    // chain is (1,0), (2,2) with total 6, and (0,1) is off it.
    const std::uint64_t weight = left.rows[left_rows[l]].number == right.rows[right_rows[r]].number ? n + 2 : 1;
    const Best before = query(r);
    if (before.candidate != 0) predecessor[i] = before.candidate - 1;
    const Best mine{weight + before.total, i + 1};
    update(r, mine);
    end = std::max(end, mine);
  }
  // Walks back from the best end; SIZE_MAX marks a candidate with nothing before it.
  for (std::size_t i = end.candidate - 1; i != SIZE_MAX; i = predecessor[i]) on_chain[i] = true;
  return on_chain;
}

}  // namespace

std::expected<RowMatching, errors::AppError> matching_of(const domain::TextComparisonResult& comparison,
                                                         const Sheet& left, const Sheet& right,
                                                         std::span<const std::size_t> left_rows,
                                                         std::span<const std::size_t> right_rows,
                                                         std::optional<double> tolerance,
                                                         std::optional<double> pairing_tolerance,
                                                         const std::atomic<bool>& cancel) {
  RowMatching result;
  // 1. Events from the line differences.
  std::vector<RowEvent> events;
  events.reserve(comparison.differences.size());
  std::size_t made_added = 0;
  std::size_t made_removed = 0;
  std::size_t made_changed = 0;
  for (const domain::LineDifference& d : comparison.differences) {
    // Lines count from 1 and positions from 0, hence the subtraction. The insertion points are
    // taken as they are, since they already count the lines ahead of the gap, and a missing one
    // means the start.
    if (d.left_line && d.right_line) {
      events.push_back(RowEvent::changed(*d.left_line - 1, *d.right_line - 1));
      ++made_changed;
    } else if (d.left_line) {
      events.push_back(RowEvent::removed(*d.left_line - 1, d.right_insert_at.value_or(0)));
      ++made_removed;
    } else if (d.right_line) {
      events.push_back(RowEvent::added(*d.right_line - 1, d.left_insert_at.value_or(0)));
      ++made_added;
    }
  }
  // The clamp keeps the unsigned subtraction from wrapping round: 120 counted and 100 made give
  // 20, while 100 counted and 120 made give 0.
  const auto beyond = [](std::uint64_t counted, std::size_t made) -> std::size_t { return counted > made ? counted - made : 0; };
  result.unlisted_added = beyond(comparison.summary.added, made_added);
  result.unlisted_removed = beyond(comparison.summary.removed, made_removed);
  result.unlisted_changed = beyond(comparison.summary.changed, made_changed);

  const auto left_text = [&](std::size_t p) -> const OptionalText& { return left.rows[left_rows[p]].compared; };
  const auto right_text = [&](std::size_t p) -> const OptionalText& { return right.rows[right_rows[p]].compared; };

  // 2. Right positions of changed and added rows, first in first out per text.
  sequence_diff::TextInternTable texts(events.size());
  std::vector<std::deque<std::size_t>> queues;
  for (const RowEvent& e : events) {
    if (e.kind != Kind::Changed && e.kind != Kind::Added) continue;
    const std::size_t r = e.kind == Kind::Changed ? e.second : e.first;
    const auto& text = right_text(r);
    if (!text) continue;
    const auto id = texts.id_of(*text);
    if (id >= queues.size()) queues.resize(std::size_t{id} + 1);
    queues[id].push_back(r);
  }

  // 3. Moved rows by equal text, first come first served in event order.
  std::unordered_map<std::size_t, std::size_t> moved;
  std::unordered_set<std::size_t> taken;
  for (std::size_t c = 0; c < events.size(); ++c) {
    const RowEvent& e = events[c];
    if ((e.kind == Kind::Changed || e.kind == Kind::Removed) && texts.size() != 0) {
      const auto& text = left_text(e.first);
      if (text) {
        // A left text no right row has is numbered past every queue.
        const auto id = texts.id_of(*text);
        if (id < queues.size() && !queues[id].empty()) {
          const std::size_t r = queues[id].front();
          // A right row is handed out once. If a text was removed twice and added once, the first
          // removal becomes a move and the second stays a removal.
          queues[id].pop_front();
          moved[e.first] = r;
          taken.insert(r);
        }
      }
    }
    if (c % CANCEL_EVERY == 0 && cancel.load()) return std::unexpected(errors::cancelled_error());
  }

  // 4. Apply the moves.
  std::vector<RowEvent> applied;
  applied.reserve(events.size());
  for (const RowEvent& e : events) {
    switch (e.kind) {
      case Kind::Removed: {
        const auto it = moved.find(e.first);
        applied.push_back(it != moved.end() ? RowEvent::moved(e.first, it->second) : e);
        break;
      }
      case Kind::Added:
        // A taken row is already the target of a move and would otherwise be reported a second
        // time.
        if (!taken.contains(e.first)) applied.push_back(e);
        break;
      case Kind::Changed: {
        const auto it = moved.find(e.first);
        // A move breaks a changed pair up. If left 2 was paired with right 5 but its text turns up
        // at right 9, it becomes a move to 9, and right 5 is added at 2 unless another move took
        // it.
        if (it != moved.end()) {
          applied.push_back(RowEvent::moved(e.first, it->second));
          if (!taken.contains(e.second)) applied.push_back(RowEvent::added(e.second, e.first));
        } else if (taken.contains(e.second)) {
          // Only the right row went to a move, so the left row is left without a partner and
          // counts as removed at that place.
          applied.push_back(RowEvent::removed(e.first, e.second));
        } else {
          applied.push_back(e);
        }
        break;
      }
      // The events built above hold no moves yet; the case passes one through unchanged.
      case Kind::Moved: applied.push_back(e); break;
    }
  }

  // 5. Similar rows.
  std::vector<RowEvent> paired = pair_similar_rows(std::move(applied), left, right, left_rows, right_rows, pairing_tolerance);

  // 6. Pairs equal within the tolerance.
  std::vector<Pair> tolerance_equal;
  std::vector<RowEvent> kept;
  kept.reserve(paired.size());
  for (const RowEvent& e : paired) {
    if (tolerance && e.kind == Kind::Changed &&
        changed_columns(left.rows[left_rows[e.first]].cells, right.rows[right_rows[e.second]].cells, tolerance).empty()) {
      // The pair is no longer an event but is still a match, so it goes on to the pairs and may
      // yet turn out to have moved.
      tolerance_equal.emplace_back(e.first, e.second);
      continue;
    }
    kept.push_back(e);
  }

  // 7. Matched pairs and the in-order chain.
  std::vector<bool> left_used(left_rows.size(), false);
  std::vector<bool> right_used(right_rows.size(), false);
  for (const Pair& p : tolerance_equal) left_used[p.first] = right_used[p.second] = true;
  for (const RowEvent& e : kept) {
    if (e.kind == Kind::Changed || e.kind == Kind::Moved) left_used[e.first] = right_used[e.second] = true;
    if (e.kind == Kind::Removed) left_used[e.first] = true;
    if (e.kind == Kind::Added) right_used[e.first] = true;
  }
  std::vector<Pair> equal;
  // Pairs off the unused positions of both sides in order. With left row 1 of four removed and
  // three right rows, this gives (0,0), (2,1), (3,2). The loop ends when either side runs out.
  for (std::size_t l = 0, r = 0;;) {
    while (l < left_used.size() && left_used[l]) ++l;
    while (r < right_used.size() && right_used[r]) ++r;
    if (l >= left_used.size() || r >= right_used.size()) break;
    equal.emplace_back(l++, r++);
  }
  equal.insert(equal.end(), tolerance_equal.begin(), tolerance_equal.end());
  for (const RowEvent& e : kept)
    if (e.kind == Kind::Changed || e.kind == Kind::Moved) result.pairs.emplace_back(e.first, e.second);
  result.pairs.insert(result.pairs.end(), equal.begin(), equal.end());
  std::sort(result.pairs.begin(), result.pairs.end());

  // Changed pairs stay out, since they are reported as changed wherever they stand.
  std::vector<Pair> candidates;
  for (const RowEvent& e : kept)
    if (e.kind == Kind::Moved) candidates.emplace_back(e.first, e.second);
  candidates.insert(candidates.end(), equal.begin(), equal.end());
  // Both the chain search and the binary search in on_chain need this order.
  std::sort(candidates.begin(), candidates.end());
  const std::vector<bool> chained = in_order_chain(candidates, left, right, left_rows, right_rows);
  std::unordered_set<std::size_t> chain_lefts;  // left positions are distinct among candidates
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (chained[i]) chain_lefts.insert(candidates[i].first);
  const auto on_chain = [&](const Pair& p) {
    if (!chain_lefts.contains(p.first)) return false;
    const auto it = std::lower_bound(candidates.begin(), candidates.end(), p);
    return it != candidates.end() && *it == p && chained[static_cast<std::size_t>(it - candidates.begin())];
  };

  // 8. Output events.
  for (const RowEvent& e : kept)
    if (e.kind != Kind::Moved || !on_chain({e.first, e.second})) result.events.push_back(e);
  // These rows are equal but break the order of the chain, so they are added as moves. Moves that
  // lie on the chain were dropped above and remain only as pairs.
  for (const Pair& p : equal)
    if (!on_chain(p)) result.events.push_back(RowEvent::moved(p.first, p.second));
  // A stable sort keeps events that share a place in the order they were added.
  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const RowEvent& a, const RowEvent& b) { return order_key(a) < order_key(b); });
  return result;
}

}  // namespace quorvel::comparison::document::spreadsheet
