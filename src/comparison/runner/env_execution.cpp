#include "comparison/runner/env_execution.hpp"

#include "comparison/env/engine/comparison.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_env(const RunRequest& request) {
  return structured_execution(env::compare(*request.left.text, *request.right.text));
}

}  // namespace quorvel::comparison::runner
