/*
 * Runs a comparison of two data documents. Each side becomes a DataInput, from the request's text
 * where there is one and otherwise from the bytes of its property list, and the pair goes to the
 * data engine with each side's format. structured_execution then turns the engine's result into
 * the runner's own.
 */
#include "dispatch/runner/data_execution.hpp"

#include "engines/data/comparison.hpp"
#include "formats/property_list/reading.hpp"
#include "dispatch/runner/run.hpp"

namespace quorvel::comparison::runner {

std::expected<std::string, errors::AppError> property_list_bytes(const std::filesystem::path& path,
                                                                 std::string_view side) {
  return property_list::read_file(path, side);
}

std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request) {
  if (!request.data_sides) return std::unexpected(errors::AppError::unsupported_mode(request.mode));
  const auto& [left_side, right_side] = *request.data_sides;
  // A property list without text (a binary one) is read from its path; its bytes stand in.
  std::string bytes[2];
  // The byte storage stands outside the loop so that what was read is still there when
  // compare_inputs runs.
  data::DataInput inputs[2];
  const std::pair<const domain::SourcePayload*, const DataSide*> sides[2]{{&request.left, &left_side},
                                                                          {&request.right, &right_side}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& [payload, side] = sides[i];
    if (payload->text) {
      inputs[i] = data::DataInput::text(*payload->text);
      continue;
    }
    // Without text, a property list is the one format that can still be read here; another format
    // ends as an encoding error.
    if (side->format != data::DataFormat::Plist)
      return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
    auto read = property_list_bytes(i == 0 ? request.left_path : request.right_path, i == 0 ? "left" : "right");
    if (!read) return std::unexpected(std::move(read.error()));
    bytes[i] = std::move(*read);
    inputs[i] = data::DataInput::bytes(bytes[i]);
  }
  // A request without structured options is compared under the defaults.
  const domain::StructuredCompareOptions options = request.settings.structured_options.value_or(
      domain::StructuredCompareOptions{});
  auto result = data::compare_inputs(inputs[0], inputs[1], data::FormatPair{left_side.format, right_side.format}, options);
  if (!result) return std::unexpected(std::move(result.error()));
  return structured_execution(std::move(*result), request.settings.keep_documents);
}

}  // namespace quorvel::comparison::runner
