#include "comparison/runner/env_execution.hpp"

#include "comparison/env/engine/comparison.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_env(const RunRequest& request) {
  domain::StructuredComparisonResult result = env::compare(*request.left.text, *request.right.text);
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result.differences), std::nullopt};
  execution.warnings = std::move(result.warnings);
  execution.notes = std::move(result.notes);
  execution.summary = result.summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
