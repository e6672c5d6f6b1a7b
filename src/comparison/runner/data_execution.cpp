#include "comparison/runner/data_execution.hpp"

#include "comparison/json/engine/comparison.hpp"
#include "comparison/runner/run.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request) {
  if (!request.data_sides) return std::unexpected(unsupported_mode(request.mode));
  // SEAM, the other data readers: YAML, TOML, INI and property lists, and comparisons across
  // formats, come with their own engines.
  for (const DataSide& side : {request.data_sides->first, request.data_sides->second}) {
    if (side.format != data::DataFormat::Json) return std::unexpected(unsupported_mode(side.mode));
  }
  const domain::StructuredCompareOptions options = request.settings.structured_options.value_or(
      domain::StructuredCompareOptions{});
  auto result = json::compare_with_options(*request.left.text, *request.right.text, options);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
