#pragma once

#include <expected>
#include <string>

#include "face/cli/arguments/command.hpp"
#include "face/cli/arguments/readers.hpp"

namespace quorvel::cli::arguments {

// A command, or one finished message (without the "Quorvel: " prefix) saying what is wrong.
using ParseResult = std::expected<Command, std::string>;

// The command that the arguments ask for. Reads only the arguments and whether
// GIT_DIFF_PATH_TOTAL is set.
ParseResult parse(const Arguments& arguments);
// The same with the environment given, for callers and tests that decide it themselves.
ParseResult parse(const Arguments& arguments, bool git_diff_env);

// Whether GIT_DIFF_PATH_TOTAL is set, whatever its value.
bool git_diff_environment() noexcept;

}  // namespace quorvel::cli::arguments
