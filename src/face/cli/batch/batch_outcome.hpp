#pragma once

#include <string>
#include <optional>
#include <string_view>

#include "dispatch/batch/batch_report.hpp"
#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli {

using outcome::CommandOutcome;

// The whole batch command: the manifest read and decoded, the run, its output in the chosen form
// on standard output or in the --output file, and the exit status (0 every case passes, 1 one
// failed or fails its check, 2 the run or its output refused).
CommandOutcome batch_outcome(const arguments::BatchOptions& options);

// The batch result document (no final line feed).
std::string batch_result_json(const comparison::batch::BatchReport& report);

// The summary text: the counts line, then a line for each failed or changed case and its notes.
std::string batch_summary(const comparison::batch::BatchReport& report);

// The manifest's bytes as text: UTF-8 (its mark dropped) or UTF-16 with a mark; none when they
// are neither.
std::optional<std::string> decode_manifest(std::string_view bytes);

}  // namespace quorvel::cli
