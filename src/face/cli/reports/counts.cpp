/*
 * Words the counts shown in reports, adding an s for every count but 1 and a second clause only
 * when its own count is not 0.
 */
#include "face/cli/reports/counts.hpp"

#include <fmt/format.h>

namespace quorvel::cli::reports {

std::string breaking_count(std::uint64_t breaking, std::uint64_t to_review) {
  std::string out = fmt::format("{} breaking API change{}", breaking, breaking == 1 ? "" : "s");
  if (to_review != 0) out += fmt::format(", {} item{} to review", to_review, to_review == 1 ? "" : "s");
  return out;
}

std::string difference_count(const domain::ComparisonSummary& summary) {
  const auto plural = [](std::uint64_t count) { return count == 1 ? "" : "s"; };
  std::string count = fmt::format("{} difference{}", summary.total, plural(summary.total));
  const std::uint64_t kinds = summary.added + summary.removed + summary.changed + summary.type_changes + summary.moved;
  // Whatever the five kinds leave of the total is warnings: a total of 7 with kinds adding up to 5
  // gives 2. The test also keeps the unsigned subtraction from wrapping.
  if (kinds < summary.total) {
    const std::uint64_t warnings = summary.total - kinds;
    count += fmt::format(", including {} warning{}", warnings, plural(warnings));
  }
  return count;
}

}  // namespace quorvel::cli::reports
