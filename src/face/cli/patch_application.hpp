#pragma once

#include <string>
#include <vector>

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"
#include "formats/domain/patch_preview.hpp"

namespace quorvel::cli {

// --apply-patch: checks the two paths, reads the patch, applies it (or previews it) and reports
// the result as a summary or as JSON; 1 when a hunk failed or a file was refused.
outcome::CommandOutcome apply_patch_outcome(const arguments::ApplyPatchOptions& options);

// The summary of a patch application: a line per file and per hunk, the notes, the totals, what
// was (not) written and the reject files.
std::string patch_summary(const domain::PatchPreview& preview, const std::vector<std::string>& reject_files,
                          bool written, bool dry_run, bool reject);

}  // namespace quorvel::cli
