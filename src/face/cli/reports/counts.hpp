#pragma once

#include <cstdint>
#include <string>

namespace quorvel::cli::reports {

// "N breaking API change(s)", and ", M item(s) to review" when there are any to review.
std::string breaking_count(std::uint64_t breaking, std::uint64_t to_review);

}  // namespace quorvel::cli::reports
