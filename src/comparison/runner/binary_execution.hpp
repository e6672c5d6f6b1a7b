#pragma once

#include <expected>
#include <filesystem>

#include "comparison/request/image_settings.hpp"
#include "comparison/runner/execution.hpp"
#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two files of any kind compared by the binary comparison: the byte comparison's record and its
// ranges, its warnings, and its note on bytes compared at the same positions.
std::expected<ComparisonExecution, errors::AppError> binary_execution(const std::filesystem::path& left,
                                                                      const std::filesystem::path& right,
                                                                      const request::ImageSettings& image);

// The binary mode's engine entry.
std::expected<ComparisonExecution, errors::AppError> run_binary(const RunRequest& request);

}  // namespace quorvel::comparison::runner
