#pragma once

#include <expected>

#include "comparison/runner/execution.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two HTTP messages under the default ignored headers: credential values masked in every
// difference, and one note naming the ignored headers that differ.
std::expected<ComparisonExecution, errors::AppError> run_http(const RunRequest& request);

// The message a patch is drawn from: every credential value masked, the rest as read.
std::string http_patch_text(std::string_view text);

}  // namespace quorvel::comparison::runner
