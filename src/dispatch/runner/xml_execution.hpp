#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// XML documents: both texts read into element trees and compared element by element.
std::expected<ComparisonExecution, errors::AppError> run_xml(const RunRequest& request);

}  // namespace quorvel::comparison::runner
