#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The folder mode: every entry that passes the filters, the unverified entries as warnings and a
// note of what the patterns left out. A folder compared with itself, however its two paths are
// written, has nothing to show.
std::expected<ComparisonExecution, errors::AppError> run_folder(const RunRequest& request);

}  // namespace quorvel::comparison::runner
