#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The archive mode: the members that differ, the scan's warnings, and the permission sentence as
// a note.
std::expected<ComparisonExecution, errors::AppError> run_archive(const RunRequest& request);

}  // namespace quorvel::comparison::runner
