#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/registry/mode.hpp"
#include "dispatch/runner/execution.hpp"
#include "formats/domain/source_payload.hpp"

namespace quorvel::cli {

// One comparison run from the command line: the runner's execution with the notes the command
// added, the mode and the names of both sides, both sources as read, and the exit status the
// command decided.
struct CliExecution {
  // Present whenever the run carries API findings: how many are breaking.
  std::optional<std::uint64_t> breaking;
  // Present only with findings, and only when some are to review.
  std::optional<std::uint64_t> to_review;
  // The resolved mode, a row of the registry's table.
  const comparison::registry::Mode* mode = nullptr;
  std::string left_name;
  std::string right_name;
  comparison::runner::ComparisonExecution run;
  // A document comparison of workbooks.
  bool compared_sheets = false;
  domain::SourcePayload left_source;
  domain::SourcePayload right_source;
  std::int32_t exit_code = 0;
  // The hunks of the unified diff, when they were drawn beside the comparison.
  std::optional<std::string> unified_hunks;
};

// The JSON result document: "mode", "left", "right", "summary", "breaking" and "toReview" when
// present, "differences", "warnings", then "notes", "addedColumns" and "removedColumns" when
// not empty; two spaces of indentation, no final line break.
std::string result_document(const CliExecution& execution);

}  // namespace quorvel::cli
