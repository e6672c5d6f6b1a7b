#include "comparison/runner/folder_execution.hpp"

#include <system_error>

#include "comparison/runner/run.hpp"

namespace quorvel::comparison::runner {

std::expected<ComparisonExecution, errors::AppError> run_folder(const RunRequest& request) {
  std::error_code left_error;
  std::error_code right_error;
  const auto left = std::filesystem::canonical(request.left_path, left_error);
  const auto right = std::filesystem::canonical(request.right_path, right_error);
  if (!left_error && !right_error && left == right) return ComparisonExecution{{}, {}, EntryResult{}, {}};
  // SEAM, the folder comparison engine (comparison::folder::compare_complete) is not in this build yet.
  return std::unexpected(unsupported_mode(request.mode));
}

}  // namespace quorvel::comparison::runner
