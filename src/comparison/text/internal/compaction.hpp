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

// Turns the operations a search collected (in order, each starting where the ones before ended,
// though an insertion may name a stale left position) into the final script: every run of
// removed or added items with nothing of the other kind next to it slides down as far as the
// identical items after it allow, joining the change below when it reaches one; then each group
// of neighbouring changes becomes one deletion, insertion or replacement, equal runs join, and
// the starts are renumbered.
EditScript finished_script(std::span<const EditOperation> collected, std::span<const LineId> left,
                           std::span<const LineId> right);

}  // namespace quorvel::comparison::text::internal
