#pragma once

#include <string>
#include <vector>

#include "face/cli/outcome/command_outcome.hpp"

namespace quorvel::cli {

// Runs one command-line command (arguments as text, a leading --cli already removed)
// and returns its outcome. Never fails: every failure is an outcome with status 2.
outcome::CommandOutcome command_outcome(const std::vector<std::string>& arguments);

}  // namespace quorvel::cli
