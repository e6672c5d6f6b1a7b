#pragma once

#include <cstdint>
#include <span>

#include "core/sequence_diff/edit_operation.hpp"
#include "core/sequence_diff/edit_search.hpp"

namespace quorvel::comparison::sequence_diff::internal {

// Keeps what a search reports, for finished_script and joined_changes. Equal runs that follow
// each other join as they come (both functions would join them anyway): a patience diff reports
// one per anchor, and long scripts of them cost memory for nothing.
class CollectingSink final : public EditSink {
 public:
  void push(const EditOperation& operation) override { append_operation(operations, operation); }
  EditScript operations;
};

// How many items two ranges of `left_length` and `right_length` items share from their starts;
// `items` are the two ranges (Identities::From, TestedItems::From).
template <typename From>
std::size_t common_prefix(const From& items, std::size_t left_length, std::size_t right_length) {
  const std::size_t shorter = left_length < right_length ? left_length : right_length;
  std::size_t length = 0;
  while (length < shorter && items.same(static_cast<std::int64_t>(length), static_cast<std::int64_t>(length))) {
    ++length;
  }
  return length;
}

// Turns the operations a search collected (in order, each starting where the ones before ended,
// though an insertion may name a stale left position) into the final script: every run of
// removed or added items with nothing of the other kind next to it slides down as far as the
// identical items after it allow, joining the change below when it reaches one; then each group
// of neighbouring changes becomes one deletion, insertion or replacement, equal runs join, and
// the starts are renumbered.
EditScript finished_script(std::span<const EditOperation> collected, std::span<const Identity> left,
                           std::span<const Identity> right);

// The same without the slides.
EditScript joined_changes(std::span<const EditOperation> collected);

}  // namespace quorvel::comparison::sequence_diff::internal
