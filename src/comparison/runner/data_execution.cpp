#include "comparison/runner/data_execution.hpp"

#include "comparison/json/engine/comparison.hpp"
#include "comparison/yaml/engine/comparison.hpp"
#include "comparison/runner/run.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request) {
  if (!request.data_sides) return std::unexpected(unsupported_mode(request.mode));
  // SEAM, the other data readers: YAML, TOML, INI and property lists, and comparisons across
  // formats, come with their own engines.
  const bool yaml_pair = request.data_sides->first.format == data::DataFormat::Yaml &&
                         request.data_sides->second.format == data::DataFormat::Yaml;
  for (const DataSide& side : {request.data_sides->first, request.data_sides->second}) {
    if (side.format != data::DataFormat::Json && !yaml_pair) return std::unexpected(unsupported_mode(side.mode));
  }
  const domain::StructuredCompareOptions options = request.settings.structured_options.value_or(
      domain::StructuredCompareOptions{});
  auto result = yaml_pair ? yaml::compare_with_options(*request.left.text, *request.right.text, options)
                          : json::compare_with_options(*request.left.text, *request.right.text, options);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
