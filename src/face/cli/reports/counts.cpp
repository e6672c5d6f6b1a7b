#include "face/cli/reports/counts.hpp"

#include <fmt/format.h>

namespace quorvel::cli::reports {

std::string breaking_count(std::uint64_t breaking, std::uint64_t to_review) {
  std::string out = fmt::format("{} breaking API change{}", breaking, breaking == 1 ? "" : "s");
  if (to_review != 0) out += fmt::format(", {} item{} to review", to_review, to_review == 1 ? "" : "s");
  return out;
}

}  // namespace quorvel::cli::reports
