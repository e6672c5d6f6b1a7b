/*
 * Compares two archives by path and turns the engine's result into a list of differing members
 * with their summary. The engine's warnings are split in two: sentences about uncompared
 * permissions become notes and the others stay warnings.
 */
#include "dispatch/runner/archive_execution.hpp"

#include "engines/archive/comparison.hpp"

namespace quorvel::comparison::runner {

namespace {

// Matches the two fixed ends, so the part between them may vary. A change in the engine's wording
// would turn the note back into a warning.
bool is_permission_sentence(std::string_view text) {
  return text.starts_with("The permissions of ") && text.ends_with("archive permissions are not compared");
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_archive(const RunRequest& request) {
  // Identical members are never printed here, so they are only counted.
  auto result = archive::compare_window(request.left_path, request.right_path, {}, nullptr, [] { return false; }, 0);
  if (!result) return std::unexpected(std::move(result.error()));
  // The entry alternative is chosen here because std::get below throws if the variant holds
  // another.
  ComparisonExecution execution{{}, {}, EntryResult{}, {}};
  execution.summary = result->summary;
  for (std::string& text : result->warnings)
    (is_permission_sentence(text) ? execution.notes : execution.warnings).push_back(std::move(text));
  auto& listed = std::get<EntryResult>(execution.differences).differences;
  listed.reserve(result->differences.size());
  for (domain::FolderEntryDifference& record : result->differences)
    if (record.difference_type != domain::FolderDifferenceType::Identical) listed.push_back(std::move(record));
  return execution;
}

}  // namespace quorvel::comparison::runner
