#include "comparison/runner/data_execution.hpp"

#include "comparison/data/engine/comparison.hpp"
#include "comparison/runner/run.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request) {
  if (!request.data_sides) return std::unexpected(unsupported_mode(request.mode));
  const auto& [left_side, right_side] = *request.data_sides;
  for (const auto& [payload, side] : {std::pair{&request.left, &left_side}, std::pair{&request.right, &right_side}}) {
    if (payload->text) continue;
    // SEAM, binary property lists: a plist side without text is read from its path by the
    // property-list reader (property_list::read_file), whose text stands in for the side's.
    if (side->format == data::DataFormat::Plist) return std::unexpected(unsupported_mode(side->mode));
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  }
  const domain::StructuredCompareOptions options = request.settings.structured_options.value_or(
      domain::StructuredCompareOptions{});
  auto result = data::compare_inputs(data::DataInput::text(*request.left.text), data::DataInput::text(*request.right.text),
                                     data::FormatPair{left_side.format, right_side.format}, options);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
