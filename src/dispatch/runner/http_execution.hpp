#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two HTTP messages under the default ignored headers: credential values masked in every
// difference, and one note naming the ignored headers that differ.
std::expected<ComparisonExecution, errors::AppError> run_http(const RunRequest& request);

// The lines of a message as a patch prints them: every credential value masked, the rest as read.
PatchLines http_patch_lines(std::string_view text);

}  // namespace quorvel::comparison::runner
