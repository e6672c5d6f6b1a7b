#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two API schemas: every change classified (the findings), the review warnings' descriptions as
// warnings, and the engine's notes after its verdict, which the breaking and review counts word.
std::expected<ComparisonExecution, errors::AppError> run_api(const RunRequest& request);

}  // namespace quorvel::comparison::runner
