#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The process entry: sets up the standard streams, collects the arguments, runs the call
// and returns the exit status.
int process_main(int argc, char** argv) noexcept;

// Runs one call of the tool on its raw arguments (program name dropped) and returns the
// exit status; never exits the process itself.
std::int32_t run_command_line_helper(const std::vector<std::string>& arguments);

}  // namespace quorvel
