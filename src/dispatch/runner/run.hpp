#pragma once

#include <expected>
#include <string_view>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Runs the request's engine and completes its result: the summary's total counts the
// differences, the unverified warnings, and every warning when warnings count as differences.
// A request without an engine fails as an unsupported mode (`AppError::unsupported_mode`, the one
// wording of that refusal); an engine that reads text is refused a side without text (the left
// side first). Binary comparisons read the image settings through their engine. Prints nothing
// and decides no exit status.
std::expected<ComparisonExecution, errors::AppError> execute_with_image(const RunRequest& request);

// The summary's total made from its counts (formatting never counts), the unverified warnings
// cut to the warnings.
void fix_total(domain::ComparisonSummary& summary, bool warnings_as_differences);

}  // namespace quorvel::comparison::runner
