#include "comparison/runner/data_execution.hpp"

#include "comparison/data/data_format.hpp"
#include "comparison/json/comparison.hpp"
#include "comparison/runner/run.hpp"
#include "domain/record_arrays.hpp"
#include "domain/source_format.hpp"

namespace quorvel::comparison::runner {

namespace {

std::optional<data::DataFormat> detected_data_format(const domain::SourcePayload& source) {
  return data::DataFormat::from_mode(domain::format_name(source.format));
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request) {
  const auto requested = data::DataFormat::from_mode(request.mode);
  if (!requested) return std::unexpected(unsupported_mode(request.mode));
  data::DataFormat left_format = *requested;
  data::DataFormat right_format = *requested;
  const auto left_detected = detected_data_format(request.left);
  const auto right_detected = detected_data_format(request.right);
  if (left_detected && right_detected && *left_detected != *right_detected) {
    left_format = *left_detected;
    right_format = *right_detected;
  }
  // SEAM, the other data readers: YAML, TOML, INI and property lists, and comparisons across
  // formats, come with their own engines.
  for (const data::DataFormat format : {left_format, right_format}) {
    if (format != data::DataFormat::Json) return std::unexpected(unsupported_mode(format.mode_name()));
  }
  const domain::StructuredCompareOptions options = request.settings.structured_options.value_or(
      domain::StructuredCompareOptions{});
  auto result = json::compare_with_options(*request.left.text, *request.right.text, options);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = domain::array_of(result->differences);
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
