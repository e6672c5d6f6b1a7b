/*
 * Runs the comparison of two API schemas and repacks the engine's result, moving what it can, as
 * an execution for the runner. An engine error is passed on unchanged.
 */
#include "dispatch/runner/api_execution.hpp"

#include <iterator>
#include <utility>

#include "engines/api/comparison.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_api(const RunRequest& request) {
  // Both sides must already hold their text, since the optionals are read without a test.
  auto compared = api::compare(*request.left.text, *request.right.text);
  if (!compared) return std::unexpected(std::move(compared.error()));
  domain::StructuredComparisonResult& result = compared->result;
  ComparisonExecution execution;
  for (const domain::StructuredDifference& d : result.differences)
    if (d.difference_type == domain::DifferenceType::Warning) execution.warnings.push_back(d.description);
  // Skips the verdict; the emptiness test keeps begin() + 1 valid.
  if (!result.notes.empty())
    execution.notes.assign(std::make_move_iterator(result.notes.begin() + 1), std::make_move_iterator(result.notes.end()));
  execution.summary = result.summary;
  // Must come before the differences are moved away.
  auto findings = api::findings(result.differences);
  execution.differences = StructuredResult{std::move(result.differences), std::move(findings)};
  return execution;
}

}  // namespace quorvel::comparison::runner
