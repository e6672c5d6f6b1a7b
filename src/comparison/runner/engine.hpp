#pragma once

#include <expected>

#include "errors/app_error.hpp"

namespace quorvel::comparison::runner {

struct RunRequest;
struct ComparisonExecution;

// The engine entry of a mode: runs the mode's engine on one request and gives its result as a
// typed record. The registry's table names one per mode; a mode without one is not runnable.
using EngineEntry = std::expected<ComparisonExecution, errors::AppError> (*)(const RunRequest&);

}  // namespace quorvel::comparison::runner
