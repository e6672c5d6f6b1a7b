#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/cli_execution.hpp"

namespace quorvel::cli {

// The failure of the comparison command: one finished sentence, shown as it is.
struct CompareError {
  std::string message;
};

// Most bytes of text one side of a command-line comparison reads: 100 MiB.
inline constexpr std::uint64_t SIDE_READ_LIMIT = 104'857'600;

// Runs one comparison asked for on the command line: refuses empty paths, reads both sides at
// the same time, resolves and checks the mode, names the sides, runs the runner, names piped
// sides as given, adds the notes and decides the exit status. Prints nothing.
std::expected<CliExecution, CompareError> execute_comparison(const arguments::CompareOptions& options);

// The name the left side is shown by: its label when given, else git's name or the path.
std::string shown_left_name(const arguments::CompareOptions& options);

// A path that was read and the path as the user gave it (they differ for a pipe's copy).
struct SidePaths {
  std::filesystem::path read;
  std::filesystem::path given;
};

// The message with every mention of a side's private copy (its path, then its file name)
// replaced by the path as given.
std::string named_as_given(std::string message, const SidePaths& left, const SidePaths& right);

}  // namespace quorvel::cli
