/*
 * Compares two folders and turns the engine's result into a run's records, leaving early when both
 * paths resolve to the same place. The request's text options are first folded into the folder
 * options. After the comparison, the warnings and the note on left-out entries are built while the
 * result still holds its entries, and the differences are moved into the record last.
 */
#include "dispatch/runner/folder_execution.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "engines/folder/comparison/entry_points.hpp"
#include "engines/folder/comparison/meaning.hpp"
#include "base/value/group_digits.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr auto LEFT_OUT_NOTE = "{} left out by the patterns and settings: {}{}";

// The text fields of the folder options from the request's text options; line endings count
// only when some other text option is in use.
void set_text_options(folder::FolderCompareOptions& options, const domain::TextCompareOptions& text) {
  options.text_ignore_rules = text.ignore_rules;
  options.text_number_tolerance = text.number_tolerance;
  options.text_ignore_whitespace = text.ignore_whitespace;
  options.text_ignore_all_whitespace = text.ignore_all_whitespace;
  options.text_trim_whitespace = text.trim_whitespace;
  options.text_ignore_blank_lines = text.ignore_blank_lines;
  options.text_ignore_case = text.ignore_case;
  options.text_ignore_comments = text.ignore_comments;
  options.text_ignore_line_endings = false;
  // The field is cleared first because text_rules reads these same options: a value already set
  // there could otherwise pass for another text option in use.
  options.text_ignore_line_endings = folder::text_rules(options).has_value() && text.normalize_line_endings;
}

bool filters_listing(const request::FolderSettings& folder) {
  return folder.min_size || folder.max_size || folder.modified_after || folder.modified_before || folder.containing ||
         folder.newer_on || folder.changed_by;
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_folder(const RunRequest& request) {
  std::error_code left_error;
  std::error_code right_error;
  const auto left = std::filesystem::canonical(request.left_path, left_error);
  const auto right = std::filesystem::canonical(request.right_path, right_error);
  // Both errors are tested because two failed calls each return an empty path, and these would
  // compare equal. When either path cannot be resolved, the comparison goes on and the engine
  // meets the path itself.
  if (!left_error && !right_error && left == right) return ComparisonExecution{{}, {}, EntryResult{}, {}};
  folder::FolderCompareOptions options = request.folder.compare_options(request.warnings_as_differences);
  set_text_options(options, request.settings.text_options);
  auto result = folder::compare_complete(request.left_path, request.right_path, options);
  if (!result) return std::unexpected(std::move(result.error()));
  ComparisonExecution execution{{}, {}, EntryResult{}, {}};
  // Taken before anything is moved out of the result, since listed_summary is handed the whole of
  // it.
  execution.summary = filters_listing(request.folder) ? folder::listed_summary(*result) : result->summary;
  execution.warnings = std::move(result->warnings);
  for (const domain::FolderEntryDifference& entry : result->differences)
    if (entry.difference_type == domain::FolderDifferenceType::Unverified && !entry.archive_path)
      execution.warnings.push_back(fmt::format("{}: {}", entry.relative_path, entry.description));
  if (result->left_out_count > 0) {
    const std::string count = result->left_out_count == 1
                                  ? std::string("1 entry was")
                                  : fmt::format("{} entries were", value::group_digits(result->left_out_count));
    // With 5 entries left out and 3 in the sample, the note reads "5 entries were left out by the
    // patterns and settings: a, b, c, …".
    const bool cut = result->left_out_sample.size() < result->left_out_count;
    execution.notes.push_back(
        fmt::format(LEFT_OUT_NOTE, count, fmt::join(result->left_out_sample, ", "), cut ? ", …" : ""));
  }
  std::get<EntryResult>(execution.differences).differences = std::move(result->differences);
  return execution;
}

}  // namespace quorvel::comparison::runner
