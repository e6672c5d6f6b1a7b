#include "comparison/runner/xml_execution.hpp"

#include "comparison/runner/run.hpp"
#include "comparison/xml/engine/comparison.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_xml(const RunRequest& request) {
  if (!request.left.text || !request.right.text) {
    return std::unexpected(errors::AppError::with_text(errors::AppError::Kind::UnsupportedEncoding));
  }
  auto result = xml::compare_documents(*request.left.text, *request.right.text);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution;
  execution.differences = StructuredResult{std::move(result->differences), std::nullopt};
  execution.warnings = std::move(result->warnings);
  execution.notes = std::move(result->notes);
  execution.summary = result->summary;
  return execution;
}

}  // namespace quorvel::comparison::runner
