/*
 * Cuts an edit script into the groups a diff shows as hunks, each with its changes and at most
 * `context` equal lines on either side. Equal runs at the script's two ends are trimmed first,
 * then long ones between changes are split.
 */
#include "face/cli/terminal/internal/diff_hunks.hpp"

#include <algorithm>

namespace quorvel::cli::terminal {

using comparison::text::EditKind;
using comparison::text::EditOperation;
using comparison::text::EditScript;

std::vector<EditScript> hunk_groups(std::span<const EditOperation> script, std::size_t context) {
  std::vector<EditScript> groups;
  if (script.empty()) return groups;
  EditScript operations(script.begin(), script.end());
  if (EditOperation& first = operations.front(); first.kind == EditKind::Equal) {
    const std::size_t skipped = first.left_length - std::min(first.left_length, context);
    first = EditOperation::equal(first.left_start + skipped, first.right_start + skipped, first.left_length - skipped);
  }
  if (EditOperation& last = operations.back(); last.kind == EditKind::Equal) {
    last = EditOperation::equal(last.left_start, last.right_start, std::min(last.left_length, context));
  }
  EditScript current;
  for (const EditOperation& operation : operations) {
    // With context 3, a run of 6 stays whole, while a run of 10 starting at 20 closes one group
    // with 20 to 22 and opens the next with 27 to 29.
    if (operation.kind == EditKind::Equal && operation.left_length > 2 * context) {
      current.push_back(EditOperation::equal(operation.left_start, operation.right_start, context));
      groups.push_back(std::move(current));
      const std::size_t skipped = operation.left_length - context;
      current = {EditOperation::equal(operation.left_start + skipped, operation.right_start + skipped, context)};
      continue;
    }
    current.push_back(operation);
  }
  // A script that is one equal run ends here alone and gives no group.
  if (!current.empty() && !(current.size() == 1 && current.front().kind == EditKind::Equal))
    groups.push_back(std::move(current));
  return groups;
}

}  // namespace quorvel::cli::terminal
