#include "dispatch/runner/run.hpp"

#include <algorithm>

namespace quorvel::comparison::runner {

void fix_total(domain::ComparisonSummary& summary, bool warnings_as_differences) {
  summary.unverified_warnings = std::min(summary.unverified_warnings, summary.warnings);
  summary.total = domain::counted_total(summary, warnings_as_differences);
}

std::expected<ComparisonExecution, errors::AppError> execute_with_image(const RunRequest& request) {
  if (request.engine == nullptr) return std::unexpected(errors::AppError::unsupported_mode(request.mode));
  // The left side is tested first, so a message names it when neither side is text. The data
  // entry tests its sides itself: a property list may come without text.
  if (request.needs_text && !request.data_sides && (!request.left.text || !request.right.text))
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  auto execution = request.engine(request);
  if (!execution) return execution;
  fix_total(execution->summary, request.warnings_as_differences);
  return execution;
}

}  // namespace quorvel::comparison::runner
