#pragma once

#include <expected>

#include "comparison/runner/execution.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two environment files, variable by variable, every value masked.
std::expected<ComparisonExecution, errors::AppError> run_env(const RunRequest& request);

}  // namespace quorvel::comparison::runner
