#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "comparison/text/edit_operation.hpp"
#include "comparison/text/huge_pages.hpp"

namespace quorvel::comparison::text {

// Receives the operations of a line search in left-to-right order.
class EditSink {
 public:
  virtual void push(const EditOperation& operation) = 0;

 protected:
  ~EditSink() = default;
};

// A shortest-edit-script search over two identity sequences that splits the work at middle
// snakes and counts it against a step budget: each round d of a middle snake costs 2d + 2 steps
// and each identity a snake slides over one more. Once the budget is spent every search ends at
// once, and what is left of a range is reported as removed and added by position.
class LineSearch {
 public:
  LineSearch(std::span<const LineId> left, std::span<const LineId> right, std::uint64_t budget,
             const CancelCheck& cancel);

  // Reports [left_start, left_end) against [right_start, right_end): the common prefix, the
  // middle, the common suffix.
  void conquer(std::size_t left_start, std::size_t left_end, std::size_t right_start, std::size_t right_end,
               EditSink& sink);

  // A point (left position, right position) that splits both ranges (both non-empty) on a
  // shortest edit script, or none when the budget ran out or the cancel check answered stop.
  std::optional<std::pair<std::size_t, std::size_t>> middle_snake(std::size_t left_start, std::size_t left_end,
                                                                   std::size_t right_start, std::size_t right_end);

  std::uint64_t budget() const noexcept { return budget_; }

 private:
  bool spend_round(std::uint64_t cost);
  void spend_snake(std::uint64_t length) noexcept { budget_ -= std::min(budget_, length); }

  std::span<const LineId> left_;
  std::span<const LineId> right_;
  // Per diagonal k, at index k + offset_, the furthest x reached from the start (forward) or
  // from the end (backward). Taken on the first middle snake, sized for the whole sequences.
  ZeroedArray<std::int64_t> forward_;
  ZeroedArray<std::int64_t> backward_;
  std::size_t offset_ = 0;
  std::uint64_t budget_ = 0;
  std::uint64_t since_poll_ = 0;
  const CancelCheck& cancel_;
};

// The edit script of two identity sequences by one line search under the caller's budget
// (read and updated); no fallback when it runs out. Runs of removed or added items are slid as
// far down as identical items allow and a removal next to an addition becomes one replacement.
EditScript diff_ids(std::span<const LineId> left, std::span<const LineId> right, std::uint64_t& budget,
                    const CancelCheck& cancel);

}  // namespace quorvel::comparison::text
