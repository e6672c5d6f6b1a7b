/*
 * Opens the left database before the right, hands both to the engine and wraps its result as a
 * structured execution. The first step that fails ends the run with its own error, so a bad left
 * path hides a bad right one.
 */
#include "dispatch/runner/sqlite_execution.hpp"

#include "engines/sqlite/comparison.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_sqlite(const RunRequest& request) {
  auto left = sqlite::OpenDatabase::open(request.left_path, false);
  if (!left) return std::unexpected(std::move(left.error()));
  auto right = sqlite::OpenDatabase::open(request.right_path, true);
  if (!right) return std::unexpected(std::move(right.error()));
  // No report of the command line shows a table's row cells.
  sqlite::Limits limits;
  limits.row_cells = false;
  auto answer = sqlite::compare_cancellable(std::move(*left), std::move(*right), limits);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return structured_execution(std::move(answer->result));
}

}  // namespace quorvel::comparison::runner
