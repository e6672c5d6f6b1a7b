#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

struct RunRequest;
struct ComparisonExecution;

// The entries a mode's own modules give the registry's row, each provided here by the runner
// (which sits above the engines and readers, and below the registry).

// The engine entry of a mode: runs the mode's engine on one request and gives its result as a
// typed record. The registry's table names one per mode; a mode without one is not runnable.
using EngineEntry = std::expected<ComparisonExecution, errors::AppError> (*)(const RunRequest&);

// The bytes of a side that has no text (a binary property list), read from the path to read;
// `side` ("left" or "right") names it in the failure.
using SideBytes = std::expected<std::string, errors::AppError> (*)(const std::filesystem::path& path,
                                                                    std::string_view side);

// The lines of a text as a patch prints them, its secrets masked (one per line of the text), and
// what stands for a line the masking does not reach.
struct PatchLines {
  std::vector<std::string> lines;
  std::string_view beyond;
};
using PatchLineMasking = PatchLines (*)(std::string_view text);

}  // namespace quorvel::comparison::runner
