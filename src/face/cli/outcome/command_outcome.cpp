#include "face/cli/outcome/command_outcome.hpp"

#include <fmt/format.h>

#include "face/cli/terminal/sanitize.hpp"

namespace quorvel::cli::outcome {

namespace {
constexpr const char* FAILURE_TEMPLATE = "Quorvel: {}\n";
}

// Messages quote arguments and paths, which may hold escape sequences; the terminal must
// show them, not obey them.
CommandOutcome CommandOutcome::failure(std::string message) {
  return CommandOutcome{{}, fmt::format(FAILURE_TEMPLATE, terminal::sanitize_terminal(message)), 2, std::nullopt, nullptr};
}

CommandOutcome CommandOutcome::success(std::string standard_output) {
  return CommandOutcome{std::move(standard_output), {}, 0, std::nullopt, nullptr};
}

}  // namespace quorvel::cli::outcome
