/*
 * A failure carries a prefixed message line, empty standard output and code 2; a success carries
 * only its output and code 0.
 */
#include "cli/command_outcome.hpp"

#include <fmt/format.h>

namespace quorvel::cli {

namespace {
constexpr const char* FAILURE_TEMPLATE = "Quorvel: {}\n";
}

CommandOutcome CommandOutcome::failure(std::string message) {
  return CommandOutcome{{}, fmt::format(fmt::runtime(FAILURE_TEMPLATE), message), 2, std::nullopt};
}

CommandOutcome CommandOutcome::success(std::string standard_output) {
  return CommandOutcome{std::move(standard_output), {}, 0, std::nullopt};
}

}  // namespace quorvel::cli
