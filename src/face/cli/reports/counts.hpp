#pragma once

#include <cstdint>
#include <string>

#include "formats/domain/comparison_summary.hpp"

namespace quorvel::cli::reports {

// "N breaking API change(s)", and ", M item(s) to review" when there are any to review.
std::string breaking_count(std::uint64_t breaking, std::uint64_t to_review);

// "N difference(s)", and ", including M warning(s)" when warnings count in the total.
std::string difference_count(const domain::ComparisonSummary& summary);

}  // namespace quorvel::cli::reports
