/*
 * Finds a shortest script of byte insertions and deletions by searching forward in passes of
 * growing edit count, then walking back. Diagonal k joins the points where x − y = k, x counting
 * left bytes and y counting right bytes. Each pass extends the points of the pass before it and is
 * saved in the trace; once the end is reached, the walk back reads the saved passes from last to
 * first and rebuilds the runs. The two functions after the search measure in another unit: a
 * replaced byte counts once, so a distance and a script's cost can be compared.
 */
#include "engines/bytes/edit_script.hpp"

#include <algorithm>

#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::bytes {

namespace {

// The furthest x of each diagonal of the passes that did not reach the end: pass d holds the
// diagonals −d to d, from entry d² on.
class Trace {
 public:
  // Clearing keeps the vector's capacity, so a lent room spares later searches the allocation.
  explicit Trace(std::vector<std::int64_t>& passes) : passes_(passes) { passes_.clear(); }
  // Passes have to be saved in order from 0 without a gap, because their places are computed and
  // not stored: pass 2 starts at entry 4, after the 1 + 3 entries of passes 0 and 1.
  void save(const std::vector<std::int64_t>& v, std::int64_t offset, std::int64_t d) {
    // A long search's passes take megabytes, whose small pages cost more to fault in than to fill.
    file_io::make_room_on_huge_pages(passes_, static_cast<std::size_t>(2 * d + 1));
    // Every second copied entry is left from the pass before; the walk back reads just those whose
    // diagonal has the parity of d.
    const auto begin = v.begin() + (offset - d);
    passes_.insert(passes_.end(), begin, begin + 2 * d + 1);
  }
  std::int64_t at(std::int64_t d, std::int64_t k) const noexcept {
    return passes_[static_cast<std::size_t>(d * d + (k + d))];
  }

 private:
  std::vector<std::int64_t>& passes_;
};

// Drops empty steps and merges a step into a last run of the same kind, so neighbouring runs
// differ in kind.
void push_step(std::vector<EditRun>& reversed, EditKind kind, std::uint64_t length) {
  if (length == 0) return;
  if (!reversed.empty() && reversed.back().kind == kind)
    reversed.back().length += length;
  else
    reversed.push_back(EditRun{kind, length});
}

// Starts at the end (n, m) and undoes one edit per saved pass. For "ab" against "b" the end is on
// diagonal 1: one equal byte and one deletion are pushed, and reversing them gives Deleted 1,
// Equal 1.
std::optional<std::vector<EditRun>> backtrack(const Trace& trace, std::int64_t last, std::int64_t n, std::int64_t m) {
  std::vector<EditRun> reversed;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = last; d > 0; --d) {
    const std::int64_t k = x - y;
    // Has to stay the same choice as in the forward search, ties included (a tie takes k − 1, a
    // deletion), or the walk leaves the path that was found.
    const bool down = k == -d || (k != d && trace.at(d - 1, k - 1) < trace.at(d - 1, k + 1));
    const std::int64_t from_k = down ? k + 1 : k - 1;
    const std::int64_t from_x = trace.at(d - 1, from_k);
    const std::int64_t from_y = from_x - from_k;
    const std::int64_t moved_x = down ? from_x : from_x + 1;
    // A negative difference would turn into a huge unsigned length below.
    if (x < moved_x) return std::nullopt;
    // The equal bytes follow the edit in file order, so they are pushed first here.
    push_step(reversed, EditKind::Equal, static_cast<std::uint64_t>(x - moved_x));
    push_step(reversed, down ? EditKind::Inserted : EditKind::Deleted, 1);
    x = from_x;
    y = from_y;
  }
  if (x != y || x < 0) return std::nullopt;
  push_step(reversed, EditKind::Equal, static_cast<std::uint64_t>(x));
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace

Read<std::optional<std::vector<EditRun>>> shortest_edit(std::span<const unsigned char> left,
                                                        std::span<const unsigned char> right,
                                                        std::uint64_t max_edits, SearchWork work,
                                                        SearchRoom* room) {
  const auto n = static_cast<std::int64_t>(left.size());
  const auto m = static_cast<std::int64_t>(right.size());
  // Deleting all of the left side and inserting all of the right one reaches the end, so a higher
  // limit would only enlarge the arrays.
  const auto most = static_cast<std::int64_t>(std::min<std::uint64_t>(max_edits, left.size() + right.size()));
  const std::int64_t offset = most + 1;
  SearchRoom own;
  SearchRoom& memory = room != nullptr ? *room : own;
  std::vector<std::int64_t>& v = memory.furthest;
  // The zeros seed pass 0, which reads diagonal 1 and so starts at x = 0, y = 0. The spare entry
  // at each end keeps that read in range even when `most` is 0.
  v.assign(static_cast<std::size_t>(2 * most + 3), 0);
  Trace trace(memory.passes);
  for (std::int64_t d = 0; d <= most; ++d) {
    std::uint64_t pass_work = 0;
    // Steps of 2 keep k at the parity of d, so both neighbours read still hold the values of pass
    // d − 1 although the array is updated in place.
    for (std::int64_t k = -d; k <= d; k += 2) {
      const bool down = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]);
      std::int64_t x = down ? v[offset + k + 1] : v[offset + k - 1] + 1;
      std::int64_t y = x - k;
      const std::int64_t start = x;
      // A step may carry a point past the edge of either side, so the bounds are tested before the
      // bytes are read.
      while (x < n && y < m && y >= 0 && left[static_cast<std::size_t>(x)] == right[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[offset + k] = x;
      pass_work += static_cast<std::uint64_t>(x - start) + 1;
      // Returns before the pass is saved: the walk back needs only passes 0 to d − 1.
      if (x >= n && y >= m) return backtrack(trace, d, n, m);
    }
    trace.save(v, offset, d);
    work.used += pass_work;
    if (work.passed) {
      if (auto passed = work.passed(pass_work); !passed) return std::unexpected(passed.error());
    }
    // A spent budget is a result without a script, whereas a stop asked for by `passed` is an
    // error.
    if (work.used >= work.limit) return std::optional<std::vector<EditRun>>();
  }
  return std::optional<std::vector<EditRun>>();
}

std::uint64_t short_edit_distance(std::span<const unsigned char> left,
                                  std::span<const unsigned char> right) noexcept {
  // Bit-parallel: one bit a byte of the shorter side, a column of the distance table a word, its
  // steps down kept as the positive and negative vertical deltas.
  const bool swap = left.size() > right.size();
  // The distance is the same in both directions, so the shorter side can be the one that has to
  // fit in a word.
  const std::span<const unsigned char> pattern = swap ? right : left;
  const std::span<const unsigned char> text = swap ? left : right;
  const std::size_t m = pattern.size();
  std::uint64_t equal[256] = {};
  for (std::size_t i = 0; i < m; ++i) equal[pattern[i]] |= std::uint64_t{1} << i;
  // The bit of the last row. An empty pattern would make the shift count wrap, hence the minimum
  // of one byte.
  const std::uint64_t bottom = std::uint64_t{1} << (m - 1);
  // Before any text, row i has distance i, so each step down is +1 and the last row holds m. A
  // shift by 64 is undefined, so a full word is set separately.
  std::uint64_t up = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
  std::uint64_t down = 0;
  std::uint64_t distance = m;
  for (const unsigned char c : text) {
    const std::uint64_t x = equal[c] | down;
    // Marks the rows whose diagonal step costs nothing; the carry of the addition takes a match
    // down through a run of rising rows.
    const std::uint64_t d0 = (((x & up) + up) ^ up) | x;
    std::uint64_t right_up = down | ~(d0 | up);
    std::uint64_t right_down = up & d0;
    // Tested before the shifts below move the last row's bit away. With pattern "a", the text "a"
    // sets the falling bit and the distance goes from 1 to 0; the text "b" sets neither and it
    // stays 1.
    if ((right_up & bottom) != 0) ++distance;
    else if ((right_down & bottom) != 0) --distance;
    // The top row counts the text's bytes: each column starts one more.
    right_up = (right_up << 1) | 1;
    right_down <<= 1;
    up = right_down | ~(d0 | right_up);
    down = right_up & d0;
  }
  return distance;
}

// Deleted 3, Inserted 5, Equal 2, Deleted 1 costs 5 + 1 = 6.
std::uint64_t edit_cost(std::span<const EditRun> script) noexcept {
  std::uint64_t cost = 0;
  std::uint64_t deleted = 0;
  std::uint64_t inserted = 0;
  for (const EditRun& run : script) {
    if (run.kind == EditKind::Deleted) {
      deleted += run.length;
    } else if (run.kind == EditKind::Inserted) {
      inserted += run.length;
    } else {
      cost += std::max(deleted, inserted);
      deleted = inserted = 0;
    }
  }
  // The last gap may have no equal run after it to add its cost.
  return cost + std::max(deleted, inserted);
}

}  // namespace quorvel::comparison::bytes
