#pragma once

#include <string>
#include <variant>
#include <vector>

#include "face/merge_tool/launch.hpp"

namespace quorvel::command_line_helper {

// The arguments after a first --compare-paths.
struct ComparePaths {
  std::vector<std::string> arguments;
};
struct MergeTool {
  merge_tool::MergeToolLaunch launch;
};
// The arguments of a command-line command, a first --cli removed.
struct CommandLine {
  std::vector<std::string> arguments;
};
// A merge-tool call the merge-tool parser refused, with its message.
struct Refusal {
  std::string message;
};

using HelperCall = std::variant<ComparePaths, MergeTool, CommandLine, Refusal>;

// Which of the tool's call shapes the raw arguments (program name dropped) are.
HelperCall classify_call(std::vector<std::string> arguments);

}  // namespace quorvel::command_line_helper
