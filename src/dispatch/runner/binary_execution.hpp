#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "dispatch/request/image_settings.hpp"
#include "dispatch/runner/execution.hpp"
#include "base/errors/app_error.hpp"
#include "base/value/value.hpp"

namespace quorvel::comparison::runner {

// Two files of any kind compared by the binary comparison: the byte comparison's record and its
// ranges, its warnings, and the pixel-match note when the images count as equal.
std::expected<ComparisonExecution, errors::AppError> binary_execution(const std::filesystem::path& left,
                                                                      const std::filesystem::path& right,
                                                                      const request::ImageSettings& image);

// The note on images whose pixels count as equal under the settings although the files differ,
// read from the differences array (its first element must be the visual pixel record).
std::optional<std::string> pixel_match_note(const value::Value& differences);

// The binary mode's engine entry.
std::expected<ComparisonExecution, errors::AppError> run_binary(const RunRequest& request);

}  // namespace quorvel::comparison::runner
