#pragma once

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli {

// `--conflicts FILE [--format summary|json]`: the conflict blocks that markers in the file record
// and what is wrong with its markers. Exit 1 when there is either, 0 when neither.
outcome::CommandOutcome conflicts_outcome(const arguments::Conflicts& command);

}  // namespace quorvel::cli
