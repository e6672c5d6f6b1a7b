#include "core/sequence_diff/edit_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/sequence_diff/internal/compaction.hpp"

namespace quorvel::comparison::sequence_diff {

namespace {

// The cancel check is asked about every this many steps of round cost.
constexpr std::uint64_t POLL_INTERVAL = 16'383;

template <typename From>
struct Ranges {
  From items;
  std::int64_t n;
  std::int64_t m;
};

// How many items two ranges of `left_length` and `right_length` items share at their ends.
template <typename From>
std::size_t common_suffix(const From& items, std::size_t left_length, std::size_t right_length) {
  const std::size_t shorter = std::min(left_length, right_length);
  std::size_t length = 0;
  while (length < shorter && items.same(static_cast<std::int64_t>(left_length - length - 1),
                                        static_cast<std::int64_t>(right_length - length - 1))) {
    ++length;
  }
  return length;
}

struct Meeting {
  std::int64_t x;
  std::int64_t y;
};

// One pass of round d over the diagonals k = d, d - 2, ..., -d: each takes the further of the
// two neighbouring diagonals' points and follows its snake, from the start of both ranges
// (forward) or from their ends (backward). `furthest` holds, per diagonal, the furthest x of
// this direction; `other` that of the other direction, which the pass meets when `check`.
// Adds the snakes' lengths to `slid`.
template <bool forward_pass, bool check, typename From>
std::optional<Meeting> extend(const Ranges<From>& r, std::int64_t* furthest, const std::int64_t* other,
                              std::int64_t d, std::int64_t delta, std::int64_t& slid) {
  // Below any reachable x: the edge diagonals then take their one neighbour.
  constexpr std::int64_t beyond = std::numeric_limits<std::int64_t>::min() / 2;
  if (d > 0) furthest[d + 1] = beyond;
  furthest[-d - 1] = beyond;
  for (std::int64_t k = d; k >= -d; k -= 2) {
    std::int64_t x = std::max(furthest[k + 1], furthest[k - 1] + 1);
    const std::int64_t x0 = x;
    const std::int64_t y0 = x - k;
    const std::int64_t room = y0 < 0 ? 0 : std::min(r.n - x, r.m - y0);
    std::int64_t run = 0;
    if constexpr (forward_pass) {
      while (run < room && r.items.same(x + run, y0 + run)) ++run;
    } else {
      while (run < room && r.items.same(r.n - x - 1 - run, r.m - y0 - 1 - run)) ++run;
    }
    x += run;
    slid += run;
    furthest[k] = x;
    if constexpr (check) {
      // The forward pass meets in rounds of odd delta, the backward one in even ones.
      const std::int64_t reach = forward_pass ? d - 1 : d;
      if (std::abs(delta - k) <= reach && x + other[delta - k] >= r.n) {
        if constexpr (forward_pass) return Meeting{x0, y0};
        return Meeting{r.n - x, r.m - (x - k)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Once per round of a middle snake: kept inline.
template <typename Items>
inline bool EditSearch<Items>::spend_round(std::uint64_t cost) {
  since_poll_ += cost;
  if (since_poll_ > POLL_INTERVAL) {
    since_poll_ = 0;
    if (cancel_()) {
      budget_ = 0;
      return false;
    }
  }
  if (budget_ < cost) {
    budget_ = 0;
    return false;
  }
  budget_ -= cost;
  return true;
}

template <typename Items>
void EditSearch<Items>::conquer(std::size_t left_start, std::size_t left_end, std::size_t right_start,
                                std::size_t right_end, EditSink& sink) {
  const std::size_t prefix =
      internal::common_prefix(items_.from(left_start, right_start), left_end - left_start, right_end - right_start);
  if (prefix > 0) {
    sink.push(EditOperation::equal(left_start, right_start, prefix));
    left_start += prefix;
    right_start += prefix;
  }
  std::size_t suffix = 0;
  if (left_start < left_end) {
    suffix = common_suffix(items_.from(left_start, right_start), left_end - left_start, right_end - right_start);
    left_end -= suffix;
    right_end -= suffix;
  }
  if (left_start == left_end && right_start == right_end) {
    // Nothing between prefix and suffix.
  } else if (right_start == right_end) {
    sink.push(EditOperation::deletion(left_start, left_end - left_start, right_start));
  } else if (left_start == left_end) {
    sink.push(EditOperation::insertion(left_start, right_start, right_end - right_start));
  } else if (const auto split = middle_snake(left_start, left_end, right_start, right_end)) {
    conquer(left_start, split->first, right_start, split->second, sink);
    conquer(split->first, left_end, split->second, right_end, sink);
  } else {
    sink.push(EditOperation::deletion(left_start, left_end - left_start, right_start));
    sink.push(EditOperation::insertion(left_start, right_start, right_end - right_start));
  }
  if (suffix > 0) sink.push(EditOperation::equal(left_end, right_end, suffix));
}

template <typename Items>
std::optional<std::pair<std::size_t, std::size_t>> EditSearch<Items>::middle_snake(std::size_t left_start,
                                                                                    std::size_t left_end,
                                                                                    std::size_t right_start,
                                                                                    std::size_t right_end) {
  if (budget_ == 0) return std::nullopt;
  if (!forward_) {
    const std::size_t half = (items_.left_size() + items_.right_size() + 1) / 2;
    // The search reaches only the diagonals near the middle: left uninitialised and on small
    // pages, the block costs only the pages it touches.
    const std::size_t bytes = (2 * half + 3) * sizeof(std::int64_t);
    forward_.reset(static_cast<std::int64_t*>(std::malloc(bytes)));
    backward_.reset(static_cast<std::int64_t*>(std::malloc(bytes)));
    if (!forward_ || !backward_) throw std::bad_alloc();
    offset_ = half + 1;
  }
  const auto n = static_cast<std::int64_t>(left_end - left_start);
  const auto m = static_cast<std::int64_t>(right_end - right_start);
  const std::int64_t delta = n - m;
  const bool odd = (delta & 1) != 0;
  const std::int64_t rounds = (n + m + 1) / 2;
  const Ranges ranges{items_.from(left_start, right_start), n, m};
  std::int64_t* forward = forward_.get() + offset_;
  std::int64_t* backward = backward_.get() + offset_;
  forward[1] = 0;
  backward[1] = 0;
  // A split at either corner would not shrink the problem; the search never gives one, but a
  // range it cannot split is safer lined up by position than searched again.
  auto split_at = [&](Meeting meeting) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const auto [x, y] = meeting;
    if (x < 0 || y < 0 || x > n || y > m || (x == 0 && y == 0) || (x == n && y == m)) return std::nullopt;
    return std::pair{left_start + static_cast<std::size_t>(x), right_start + static_cast<std::size_t>(y)};
  };
  for (std::int64_t d = 0; d <= rounds; ++d) {
    if (!spend_round(static_cast<std::uint64_t>(2 * d + 2))) return std::nullopt;
    std::optional<Meeting> met;
    std::int64_t slid = 0;
    if (odd) {
      met = extend<true, true>(ranges, forward, backward, d, delta, slid);
    } else {
      extend<true, false>(ranges, forward, backward, d, delta, slid);
    }
    // Snake lengths are taken from the budget once per pass: the budget is only read between rounds.
    spend_snake(static_cast<std::uint64_t>(slid));
    if (met) return split_at(*met);
    slid = 0;
    if (odd) {
      extend<false, false>(ranges, backward, forward, d, delta, slid);
    } else {
      met = extend<false, true>(ranges, backward, forward, d, delta, slid);
    }
    spend_snake(static_cast<std::uint64_t>(slid));
    if (met) return split_at(*met);
  }
  return std::nullopt;
}

template class EditSearch<Identities>;
template class EditSearch<TestedItems>;

EditScript diff_ids(std::span<const Identity> left, std::span<const Identity> right, std::uint64_t& budget,
                    const CancelCheck& cancel) {
  IdentitySearch search(left, right, budget, cancel);
  internal::CollectingSink sink;
  search.conquer(0, left.size(), 0, right.size(), sink);
  budget = search.budget();
  return internal::finished_script(sink.operations, left, right);
}

EditScript myers_diff(std::size_t left_count, std::size_t right_count, ItemTest test, std::uint64_t budget) {
  EditSearch<TestedItems> search(TestedItems{left_count, right_count, test}, budget, never_cancel());
  internal::CollectingSink sink;
  search.conquer(0, left_count, 0, right_count, sink);
  return internal::joined_changes(sink.operations);
}

}  // namespace quorvel::comparison::sequence_diff
