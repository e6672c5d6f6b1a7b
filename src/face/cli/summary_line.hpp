#pragma once

#include <string>

#include "face/cli/cli_execution.hpp"
#include "face/cli/reports/counts.hpp"
#include "formats/domain/comparison_summary.hpp"

namespace quorvel::cli {

// The one-line verdict of a comparison, such as "json: 1 difference (0 added, 0 removed,
// 1 changed, 0 warnings)", ending with a line break.
std::string summary_line(const CliExecution& execution);

// "N difference(s)" with its warnings: kept with the other count phrases, where the batch outputs
// reach it too.
using reports::difference_count;

}  // namespace quorvel::cli
