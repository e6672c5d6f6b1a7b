#pragma once

#include <expected>

#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// Two environment files, variable by variable, every value masked.
std::expected<ComparisonExecution, errors::AppError> run_env(const RunRequest& request);

// The lines a patch of environment files prints: each line with its value masked, so a patch
// shows which lines changed, never a value.
PatchLines env_patch_lines(std::string_view text);

}  // namespace quorvel::comparison::runner
