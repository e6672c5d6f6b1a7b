#include "face/command_line_helper/classification.hpp"

namespace quorvel::command_line_helper {

HelperCall classify_call(std::vector<std::string> arguments) {
  if (arguments.empty()) return CommandLine{};
  if (arguments.front() == "--compare-paths") {
    arguments.erase(arguments.begin());
    return ComparePaths{std::move(arguments)};
  }
  if (auto launch = merge_tool::launch_from_arguments(arguments)) {
    if (!*launch) return Refusal{std::move(launch->error())};
    return MergeTool{std::move(**launch)};
  }
  // Only the first --cli is the call's own marker; a later one is the grammar's to judge.
  if (arguments.front() == "--cli") arguments.erase(arguments.begin());
  return CommandLine{std::move(arguments)};
}

}  // namespace quorvel::command_line_helper
