#pragma once

namespace quorvel {

// The process entry: collects the arguments, runs the command and returns the exit status.
int process_main(int argc, char** argv) noexcept;

}  // namespace quorvel
