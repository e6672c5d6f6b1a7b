#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two SQLite databases: the left opened, then the right, both compared on a worker thread.
std::expected<ComparisonExecution, errors::AppError> run_sqlite(const RunRequest& request);

}  // namespace quorvel::comparison::runner
