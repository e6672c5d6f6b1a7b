#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two documents by their extracted text, on the document worker. Refuses results that prove
// nothing: text locked by a password, and documents without text whose comparison found nothing.
std::expected<ComparisonExecution, errors::AppError> run_document(const RunRequest& request);

}  // namespace quorvel::comparison::runner
