#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two notebooks by their cell sources; a second comparison with outputs, execution counts and
// metadata tells whether those differ too.
std::expected<ComparisonExecution, errors::AppError> run_notebook(const RunRequest& request);

}  // namespace quorvel::comparison::runner
