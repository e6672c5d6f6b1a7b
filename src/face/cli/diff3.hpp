#pragma once

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli {

// The three-way merge of Subversion's diff3-cmd: merged bytes for standard output.
outcome::BytesOutcome diff3_outcome(const arguments::Diff3Options& options);

}  // namespace quorvel::cli
