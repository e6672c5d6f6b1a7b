/*
 * Helpers for building and measuring edit scripts. Positions are derived from the lengths before
 * them or taken as given, and nothing here checks that a script has no gaps.
 */
#include "core/sequence_diff/edit_operation.hpp"

#include <algorithm>

namespace quorvel::comparison::sequence_diff {

const CancelCheck& never_cancel() {
  // Static, so a search that keeps only a reference to the check never outlives it.
  static const CancelCheck never = [] { return false; };
  return never;
}

EditScript renumbered(std::span<const EditOperation> script) {
  EditScript out;
  out.reserve(script.size());
  std::size_t left = 0;
  std::size_t right = 0;
  // Each operation is copied, leaving the input untouched. Left/right lengths 2/2, 1/0, 3/3 get
  // starts 0/0, 2/2, 3/2.
  for (EditOperation operation : script) {
    operation.left_start = left;
    operation.right_start = right;
    left += operation.left_length;
    right += operation.right_length;
    out.push_back(operation);
  }
  return out;
}

void append_operation(EditScript& script, const EditOperation& operation) {
  if (operation.kind == EditKind::Equal && !script.empty()) {
    EditOperation& last = script.back();
    // Both sides must touch: a run of 2 at 0/0 absorbs one at 2/2, but not one at 2/3.
    if (last.kind == EditKind::Equal && last.left_start + last.left_length == operation.left_start &&
        last.right_start + last.right_length == operation.right_start) {
      last.left_length += operation.left_length;
      last.right_length += operation.right_length;
      return;
    }
  }
  script.push_back(operation);
}

std::size_t changed_count(std::span<const EditOperation> script) noexcept {
  std::size_t changed = 0;
  for (const EditOperation& operation : script) {
    // Replacing 2 items with 3 counts as 3, not 5.
    if (operation.kind != EditKind::Equal) changed += std::max(operation.left_length, operation.right_length);
  }
  return changed;
}

std::size_t equal_count(std::span<const EditOperation> script) noexcept {
  std::size_t equal = 0;
  for (const EditOperation& operation : script) {
    if (operation.kind == EditKind::Equal) equal += operation.left_length;
  }
  return equal;
}

}  // namespace quorvel::comparison::sequence_diff
