#pragma once

#include <expected>

#include "comparison/runner/execution.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The data modes (json, yaml, toml, ini, plist): each side read in the mode's format, or in its
// own detected one when both were detected as data formats that differ, and the two data trees
// compared under the structured options. Two JSON sides are compared in this build; a side that
// must be read in another data format ends as an unsupported mode of that format.
std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request);

}  // namespace quorvel::comparison::runner
