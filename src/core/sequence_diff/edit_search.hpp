#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/sequence_diff/edit_operation.hpp"
#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::sequence_diff {

// Receives the operations of a search in left-to-right order.
class EditSink {
 public:
  virtual void push(const EditOperation& operation) = 0;

 protected:
  ~EditSink() = default;
};

// Two identity sequences: items are the same when their identities are equal.
struct Identities {
  std::span<const Identity> left;
  std::span<const Identity> right;

  // Both sequences from a start on each side.
  struct From {
    const Identity* left;
    const Identity* right;
    bool same(std::int64_t x, std::int64_t y) const noexcept { return left[x] == right[y]; }
  };

  std::size_t left_size() const noexcept { return left.size(); }
  std::size_t right_size() const noexcept { return right.size(); }
  From from(std::size_t left_start, std::size_t right_start) const noexcept {
    return {left.data() + left_start, right.data() + right_start};
  }
};

// A caller's test of whether left item l and right item r count as the same. It refers to the
// callable, which must outlive it, and converts from it implicitly, as a reference would.
class ItemTest {
 public:
  template <typename Test>
    requires(!std::same_as<Test, ItemTest>)
  ItemTest(const Test& test) noexcept
      : object_(&test),
        call_([](const void* object, std::size_t l, std::size_t r) -> bool {
          return (*static_cast<const Test*>(object))(l, r);
        }) {}

  bool operator()(std::size_t l, std::size_t r) const { return call_(object_, l, r); }

 private:
  const void* object_;
  bool (*call_)(const void*, std::size_t, std::size_t);
};

// Two lists of items that a caller's test compares. The test need not be an equivalence.
struct TestedItems {
  std::size_t left_count = 0;
  std::size_t right_count = 0;
  ItemTest test;

  struct From {
    const ItemTest* test;
    std::size_t left_start;
    std::size_t right_start;
    bool same(std::int64_t x, std::int64_t y) const {
      return (*test)(left_start + static_cast<std::size_t>(x), right_start + static_cast<std::size_t>(y));
    }
  };

  std::size_t left_size() const noexcept { return left_count; }
  std::size_t right_size() const noexcept { return right_count; }
  From from(std::size_t left_start, std::size_t right_start) const noexcept { return {&test, left_start, right_start}; }
};

// A shortest-edit-script search over two sequences that splits the work at middle snakes and
// counts it against a step budget: each round d of a middle snake costs 2d + 2 steps and each
// item a snake slides over one more. Once the budget is spent every search ends at once, and
// what is left of a range is reported as removed and added by position.
template <typename Items>
class EditSearch {
 public:
  EditSearch(Items items, std::uint64_t budget, const CancelCheck& cancel)
      : items_(items), budget_(budget), cancel_(cancel) {}
  EditSearch(std::span<const Identity> left, std::span<const Identity> right, std::uint64_t budget,
             const CancelCheck& cancel)
    requires std::same_as<Items, Identities>
      : EditSearch(Identities{left, right}, budget, cancel) {}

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

  Items items_;
  // Per diagonal k, at index k + offset_, the furthest x reached from the start (forward) or
  // from the end (backward). Taken on the first middle snake, sized for the whole sequences, and
  // never cleared: a round writes each entry before any round reads it, so only the pages of the
  // diagonals a search reaches are ever touched.
  std::unique_ptr<std::int64_t[], file_io::FreeBlock> forward_;
  std::unique_ptr<std::int64_t[], file_io::FreeBlock> backward_;
  std::size_t offset_ = 0;
  std::uint64_t budget_ = 0;
  std::uint64_t since_poll_ = 0;
  const CancelCheck& cancel_;
};

extern template class EditSearch<Identities>;
extern template class EditSearch<TestedItems>;

// The search over identity sequences.
using IdentitySearch = EditSearch<Identities>;

// The edit script of two identity sequences by one search under the caller's budget (read and
// updated); no fallback when it runs out. Runs of removed or added items are slid as far down
// as identical items allow and a removal next to an addition becomes one replacement.
EditScript diff_ids(std::span<const Identity> left, std::span<const Identity> right, std::uint64_t& budget,
                    const CancelCheck& cancel);

// The edit script of two lists of `left_count` and `right_count` items that `test` compares,
// by one search within `budget` steps, never cancelled. Removals and additions that meet become
// one change; nothing slides, as a test that is no equivalence cannot say what a slide keeps.
EditScript myers_diff(std::size_t left_count, std::size_t right_count, ItemTest test, std::uint64_t budget);

}  // namespace quorvel::comparison::sequence_diff
