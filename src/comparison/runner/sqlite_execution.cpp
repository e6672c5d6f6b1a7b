#include "comparison/runner/sqlite_execution.hpp"

#include "comparison/sqlite/comparison.hpp"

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
  domain::StructuredComparisonResult& result = answer->result;
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result.differences), std::nullopt};
  execution.warnings = std::move(result.warnings);
  execution.notes = std::move(result.notes);
  execution.summary = result.summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
