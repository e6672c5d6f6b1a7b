#pragma once

#include <span>

#include "comparison/text/edit_operation.hpp"
#include "comparison/text/line_search.hpp"

namespace quorvel::comparison::text::internal {

// Keeps what a search reports, for finished_script.
class CollectingSink final : public EditSink {
 public:
  void push(const EditOperation& operation) override { operations.push_back(operation); }
  EditScript operations;
};

// How many items two stretches share from their starts, up to the shorter one's end.
inline std::size_t common_prefix(const LineId* left, std::size_t left_length, const LineId* right,
                                 std::size_t right_length) noexcept {
  const std::size_t shorter = left_length < right_length ? left_length : right_length;
  std::size_t length = 0;
  while (length < shorter && left[length] == right[length]) ++length;
  return length;
}

// Turns the operations a search collected (in order, each starting where the ones before ended,
// though an insertion may name a stale left position) into the final script: every run of
// removed or added items with nothing of the other kind next to it slides down as far as the
// identical items after it allow, joining the change below when it reaches one; then each group
// of neighbouring changes becomes one deletion, insertion or replacement, equal runs join, and
// the starts are renumbered.
EditScript finished_script(std::span<const EditOperation> collected, std::span<const LineId> left,
                           std::span<const LineId> right);

}  // namespace quorvel::comparison::text::internal
