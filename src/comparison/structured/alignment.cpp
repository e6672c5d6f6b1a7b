/*
 * Turns two sequences into an ordered list of equal, deleted, inserted and replaced runs, seeing
 * the items only through an equality test on positions or through 64-bit hashes. The recursive
 * search trims matching ends, splits what is left at a point where a forward and a backward search
 * meet, and hands runs to a collector strictly from left to right. The hash-based entry point
 * first aligns the values that occur once on each side, then searches only the gaps between them.
 * A step budget bounds the searching: once it is spent, the ranges still unsplit come out as
 * wholesale replacements, so the script stays correct but may not be the shortest.
 */
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "comparison/structured/internal/alignment.hpp"

namespace quorvel::comparison::structured {

namespace {

using Same = std::function<bool(std::size_t, std::size_t)>;

// Collects runs in order, joining neighbours of the same kind.
class Collector {
 public:
  void equal(std::size_t l, std::size_t r, std::size_t n) { add(EditRun::Kind::Equal, l, n, r, n); }
  // The length comes second here but last in the other two; all three parameters have the same
  // type, so the compiler will not catch a swap.
  void remove(std::size_t l, std::size_t n, std::size_t r) { add(EditRun::Kind::Delete, l, n, r, 0); }
  void insert(std::size_t l, std::size_t r, std::size_t n) { add(EditRun::Kind::Insert, l, 0, r, n); }

  // Every block of deletions and insertions that meet becomes one run: a deletion, an insertion
  // or a replacement.
  EditScript finish() {
    EditScript out;
    for (std::size_t i = 0; i < runs_.size();) {
      if (runs_[i].kind == EditRun::Kind::Equal) {
        out.push_back(runs_[i++]);
        continue;
      }
      // The block keeps the start positions of its first run, which is right because runs arrive
      // in order without gaps. A deletion of 2 followed by an insertion of 3 becomes one
      // replacement with lengths 2 and 3.
      EditRun block = runs_[i];
      for (++i; i < runs_.size() && runs_[i].kind != EditRun::Kind::Equal; ++i) {
        block.left_length += runs_[i].left_length;
        block.right_length += runs_[i].right_length;
      }
      block.kind = block.left_length == 0   ? EditRun::Kind::Insert
                   : block.right_length == 0 ? EditRun::Kind::Delete
                                             : EditRun::Kind::Replace;
      out.push_back(block);
    }
    return out;
  }

 private:
  void add(EditRun::Kind kind, std::size_t l, std::size_t ln, std::size_t r, std::size_t rn) {
    // Callers pass empty runs freely, for instance a prefix of length 0; dropping them here keeps
    // them from separating two runs that should join.
    if (ln == 0 && rn == 0) return;
    // Joining looks only at the kind, not at the positions, so calls must come in order and each
    // run must begin where the last one ended.
    if (!runs_.empty() && runs_.back().kind == kind) {
      runs_.back().left_length += ln;
      runs_.back().right_length += rn;
      return;
    }
    runs_.push_back({kind, l, ln, r, rn});
  }
  std::vector<EditRun> runs_;
};

// The divide-and-conquer shortest edit script search over two ranges, with a shared step budget.
class LineSearch {
 public:
  // The buffers are sized for the full ranges and serve every subrange: a search needs at most n +
  // m + 3 entries.
  LineSearch(std::size_t n, std::size_t m, const Same& same, std::size_t budget)
      : same_(same), budget_(budget), forward_(n + m + 4), backward_(n + m + 4) {}

  // Emits the runs for left [l0, l1) and right [r0, r1). The middle must go out before the suffix,
  // as the collector relies on the order. Trimming the ends costs no budget.
  void conquer(std::size_t l0, std::size_t l1, std::size_t r0, std::size_t r1, Collector& out) {
    std::size_t prefix = 0;
    while (l0 + prefix < l1 && r0 + prefix < r1 && same_(l0 + prefix, r0 + prefix)) ++prefix;
    out.equal(l0, r0, prefix);
    l0 += prefix, r0 += prefix;
    std::size_t suffix = 0;
    while (l1 - suffix > l0 && r1 - suffix > r0 && same_(l1 - suffix - 1, r1 - suffix - 1)) ++suffix;
    l1 -= suffix, r1 -= suffix;
    if (l0 == l1) {
      out.insert(l0, r0, r1 - r0);
    } else if (r0 == r1) {
      out.remove(l0, l1 - l0, r0);
    } else if (auto split = middle_snake(l0, l1, r0, r1)) {
      // The search buffers hold nothing needed any more once the split is known, so both halves
      // can overwrite them.
      conquer(l0, split->first, r0, split->second, out);
      conquer(split->first, l1, split->second, r1, out);
    } else {
      // No budget is left: the whole range is deleted and inserted. The insertion sits at l1
      // because the deletion has already consumed the left side.
      out.remove(l0, l1 - l0, r0);
      out.insert(l1, r0, r1 - r0);
    }
    out.equal(l1, r1, suffix);
  }

 private:
  // Takes `cost` steps; false (and the budget spent) when they are not left.
  bool take(std::size_t cost) {
    if (budget_ < cost) {
      // Zeroing the rest makes each later search fail on its first pass instead of using up small
      // remainders.
      budget_ = 0;
      return false;
    }
    budget_ -= cost;
    return true;
  }

  // The forward and backward searches of the two ranges, pass by pass, until they meet; the
  // meeting point splits both ranges. None when the budget runs out.
  std::optional<std::pair<std::size_t, std::size_t>> middle_snake(std::size_t l0, std::size_t l1, std::size_t r0,
                                                                  std::size_t r1) {
    using I = std::ptrdiff_t;
    const I n = static_cast<I>(l1 - l0);
    const I m = static_cast<I>(r1 - r0);
    const I max_d = (n + m + 1) / 2;
    // Diagonal k = x - y can be negative, so it is stored at index v_offset + k.
    const I v_offset = max_d;
    const I v_length = 2 * max_d + 2;
    // -1 marks a diagonal not reached yet; the meeting tests below rely on it, and stale values
    // from an earlier range would give false meetings.
    std::fill_n(forward_.begin(), v_length, -1);
    std::fill_n(backward_.begin(), v_length, -1);
    // This seed lets pass 0 start at x = 0 on diagonal 0, through the same rule that the later
    // passes use.
    forward_[static_cast<std::size_t>(v_offset + 1)] = 0;
    backward_[static_cast<std::size_t>(v_offset + 1)] = 0;
    auto vf = [&](I at) -> I& { return forward_[static_cast<std::size_t>(at)]; };
    auto vb = [&](I at) -> I& { return backward_[static_cast<std::size_t>(at)]; };
    auto same = [&](I x, I y) { return same_(l0 + static_cast<std::size_t>(x), r0 + static_cast<std::size_t>(y)); };
    const I delta = n - m;
    // The parity of delta decides which search can notice the meeting: the forward one when it is
    // odd, the backward one when it is even. With n = 5 and m = 3, delta is 2 and the backward
    // loop checks.
    const bool front = (delta % 2) != 0;
    I k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (I d = 0; d < max_d; ++d) {
      // Pays for up to d + 1 diagonals in each direction, so pass 3 costs 8; matching items
      // followed along a diagonal are charged one by one.
      if (!take(static_cast<std::size_t>(2 * d + 2))) return std::nullopt;
      for (I k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const I at = v_offset + k1;
        // Takes the neighbouring diagonal that got further: from k1 + 1 x stays and y grows (an
        // insertion), from k1 - 1 x grows (a deletion).
        I x1 = (k1 == -d || (k1 != d && vf(at - 1) < vf(at + 1))) ? vf(at + 1) : vf(at - 1) + 1;
        I y1 = x1 - k1;
        while (x1 < n && y1 < m && same(x1, y1)) {
          ++x1, ++y1;
          if (!take(1)) return std::nullopt;
        }
        vf(at) = x1;
        // A path beyond the edge of the grid narrows the range of diagonals for later passes; x
        // past n trims the upper end, y past m the lower.
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          // Backward distances count from the ends, so forward diagonal k1 is backward diagonal
          // delta - k1. With n = 3, m = 2, k1 = 1 and x1 = 2, a backward reach of 1 on diagonal 0
          // meets it, since 2 >= 3 - 1, and the split falls after 2 left and 1 right items.
          const I other = v_offset + delta - k1;
          if (other >= 0 && other < v_length && vb(other) != -1 && x1 >= n - vb(other))
            return std::pair{l0 + static_cast<std::size_t>(x1), r0 + static_cast<std::size_t>(y1)};
        }
      }
      for (I k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const I at = v_offset + k2;
        I x2 = (k2 == -d || (k2 != d && vb(at - 1) < vb(at + 1))) ? vb(at + 1) : vb(at - 1) + 1;
        I y2 = x2 - k2;
        while (x2 < n && y2 < m && same(n - x2 - 1, m - y2 - 1)) {
          ++x2, ++y2;
          if (!take(1)) return std::nullopt;
        }
        vb(at) = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const I other = v_offset + delta - k2;
          if (other >= 0 && other < v_length && vf(other) != -1) {
            const I x1 = vf(other);
            // Recovers y from the stored x: other - v_offset is the forward diagonal.
            const I y1 = v_offset + x1 - other;
            if (x1 >= n - x2) return std::pair{l0 + static_cast<std::size_t>(x1), r0 + static_cast<std::size_t>(y1)};
          }
        }
      }
    }
    return std::nullopt;
  }

  // Held by reference, so the function must outlive the search.
  const Same& same_;
  std::size_t budget_;
  std::vector<std::ptrdiff_t> forward_;
  std::vector<std::ptrdiff_t> backward_;
};

}  // namespace

EditScript myers_diff(std::size_t left_count, std::size_t right_count, const Same& same, std::size_t budget) {
  Collector out;
  LineSearch(left_count, right_count, same, budget).conquer(0, left_count, 0, right_count, out);
  return out.finish();
}

EditScript bounded_diff(const std::vector<std::uint64_t>& left, const std::vector<std::uint64_t>& right) {
  // Equal hashes get one small number, in order of first appearance, left side first.
  std::unordered_map<std::uint64_t, std::uint32_t> numbers;
  numbers.reserve(left.size() + right.size());
  auto intern = [&](const std::vector<std::uint64_t>& hashes) {
    std::vector<std::uint32_t> ids;
    ids.reserve(hashes.size());
    // The map size is read before the insertion, so a new hash gets the next number and a repeated
    // one keeps its own. Left {9, 4, 9} and right {4, 7} become {0, 1, 0} and {1, 2}; only number
    // 1 occurs once on each side, giving anchors at left 1 and right 0.
    for (std::uint64_t h : hashes) ids.push_back(numbers.try_emplace(h, static_cast<std::uint32_t>(numbers.size())).first->second);
    return ids;
  };
  const std::vector<std::uint32_t> l = intern(left);
  const std::vector<std::uint32_t> r = intern(right);
  std::vector<std::uint32_t> left_counts(numbers.size()), right_counts(numbers.size());
  for (auto id : l) ++left_counts[id];
  for (auto id : r) ++right_counts[id];
  auto anchors_of = [&](const std::vector<std::uint32_t>& ids) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (left_counts[ids[i]] == 1 && right_counts[ids[i]] == 1) positions.push_back(i);
    return positions;
  };
  const std::vector<std::size_t> left_anchors = anchors_of(l);
  const std::vector<std::size_t> right_anchors = anchors_of(r);

  // Align the anchors among themselves; only their equal runs are used.
  const Same anchors_same = [&](std::size_t a, std::size_t b) { return l[left_anchors[a]] == r[right_anchors[b]]; };
  // Anchors can cross, as in A B against B A; this alignment keeps a set whose order agrees on
  // both sides. It has a budget of its own.
  const EditScript anchor_script =
      myers_diff(left_anchors.size(), right_anchors.size(), anchors_same, alignment_step_budget);

  const Same same = [&](std::size_t a, std::size_t b) { return l[a] == r[b]; };
  // One search object serves all gaps, so they draw on a single budget and earlier gaps can leave
  // less for later ones.
  LineSearch search(l.size(), r.size(), same, alignment_step_budget);
  Collector out;
  std::size_t at_left = 0, at_right = 0;
  for (const EditRun& run : anchor_script) {
    if (run.kind != EditRun::Kind::Equal) continue;
    for (std::size_t i = 0; i < run.left_length; ++i) {
      const std::size_t target_left = left_anchors[run.left_start + i];
      const std::size_t target_right = right_anchors[run.right_start + i];
      std::size_t n = 0;
      while (at_left + n < target_left && at_right + n < target_right && l[at_left + n] == r[at_right + n]) ++n;
      out.equal(at_left, at_right, n);
      search.conquer(at_left + n, target_left, at_right + n, target_right, out);
      // The anchor pair itself is not emitted yet; it becomes the first match of the next walk or
      // of the final search.
      at_left = target_left;
      at_right = target_right;
    }
  }
  // Covers the tail from the last anchor on, or both whole sequences when no anchor was aligned.
  search.conquer(at_left, l.size(), at_right, r.size(), out);
  return out.finish();
}

}  // namespace quorvel::comparison::structured
