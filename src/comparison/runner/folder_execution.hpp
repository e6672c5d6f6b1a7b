#pragma once

#include <expected>

#include "comparison/runner/execution.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The folder mode. A folder compared with itself, however its two paths are written, has
// nothing to show; any other pair waits for the folder comparison engine (unsupported).
std::expected<ComparisonExecution, errors::AppError> run_folder(const RunRequest& request);

}  // namespace quorvel::comparison::runner
