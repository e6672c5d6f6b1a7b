#pragma once

#include <expected>

#include "engines/folder_three_way/records.hpp"
#include "face/cli/arguments/three_way.hpp"
#include "face/cli/outcome/command_outcome.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::cli::three_way {

// "--three-way BASE LEFT RIGHT": the comparison, or with --output the merge, as text or JSON.
outcome::CommandOutcome outcome(const ThreeWayOptions& options);

// The text and JSON forms of a finished comparison and merge, with their exit statuses.
outcome::CommandOutcome comparison_outcome(
    const std::expected<comparison::folder_three_way::ThreeWayFolderResult, errors::AppError>& result,
    const ThreeWayOptions& options);
outcome::CommandOutcome merge_outcome(
    const std::expected<comparison::folder_three_way::ThreeWayMergeOutcome, errors::AppError>& merged,
    const ThreeWayOptions& options);

}  // namespace quorvel::cli::three_way
