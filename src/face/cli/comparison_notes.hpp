#pragma once

#include <filesystem>
#include <string_view>

#include "face/cli/arguments/compare_options.hpp"
#include "dispatch/registry/mode.hpp"
#include "dispatch/runner/execution.hpp"
#include "formats/domain/source_payload.hpp"

namespace quorvel::cli {

// What was compared, as the notes of the comparison command read it: the resolved mode, both
// sources and the paths that were read.
struct ComparedSides {
  const comparison::registry::Mode& mode;
  const domain::SourcePayload& left;
  const domain::SourcePayload& right;
  const std::filesystem::path& left_path;
  const std::filesystem::path& right_path;
};

// Appends to the run's notes what its result does not show by itself: bytes that did not
// decode, a PDF compared by its text, and each option that was given but does not apply to the
// mode. A note never changes the exit status.
void add_comparison_notes(const arguments::CompareOptions& options, const ComparedSides& compared,
                          comparison::runner::ComparisonExecution& run);

// Whether the differences hold a pixel comparison of animated images.
bool compares_animation(const comparison::runner::Differences& differences);

}  // namespace quorvel::cli
