#include "comparison/runner/binary_execution.hpp"

#include "comparison/binary/front.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> binary_execution(const std::filesystem::path& left,
                                                                      const std::filesystem::path& right,
                                                                      const request::ImageSettings& image) {
  binary::BinaryCompareOptions options;
  options.ignore_regions = image.ignore_regions;
  options.offset_x = image.offset_x;
  options.offset_y = image.offset_y;
  options.frame = image.frame;
  options.count_metadata = image.count_metadata;
  options.threshold = image.threshold;
  auto result = binary::compare_with_options(left, right, options);
  if (!result) return std::unexpected(std::move(result.error()));

  ComparisonExecution execution;
  ByteResult records;
  if (result->byte_comparison) {
    bytes::ByteComparison& comparison = *result->byte_comparison;
    records.bytes = bytes::comparison_record(comparison);
    records.ranges = std::move(comparison.ranges);
    execution.notes = std::move(comparison.notes);
  } else {
    records.differences = std::move(result->structured.differences);
  }
  execution.differences = std::move(records);
  execution.warnings = std::move(result->structured.warnings);
  execution.summary = result->structured.summary;
  return execution;
}

std::expected<ComparisonExecution, errors::AppError> run_binary(const RunRequest& request) {
  return binary_execution(request.left_path, request.right_path, request.image);
}

}  // namespace quorvel::comparison::runner
