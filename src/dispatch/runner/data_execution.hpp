#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The data modes: each side read in the format the request gives it (the mode's format, or its
// own detected one when both were detected as data formats that differ), and the two data trees
// compared under the structured options. A property list without text is read from its path.
std::expected<ComparisonExecution, errors::AppError> run_data(const RunRequest& request);

// A property list without text (a binary one): its bytes, at most 64 MiB, from its path.
std::expected<std::string, errors::AppError> property_list_bytes(const std::filesystem::path& path,
                                                                 std::string_view side);

}  // namespace quorvel::comparison::runner
