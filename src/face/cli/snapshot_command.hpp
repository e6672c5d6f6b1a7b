#pragma once

#include <expected>

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"
#include "formats/domain/folder_snapshot_summary.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::cli {

// "--save-snapshot FOLDER --output FILE": saves the snapshot and says so, as text or JSON.
outcome::CommandOutcome save_snapshot(const arguments::SaveSnapshot& command);

// The outcome of a save: "Saved a snapshot of ..." with its warnings, the saved record as JSON, or
// the folder and the reason it failed.
outcome::CommandOutcome save_snapshot_outcome(const std::expected<domain::FolderSnapshotSaved, errors::AppError>& saved,
                                              const arguments::SaveSnapshot& command);

}  // namespace quorvel::cli
