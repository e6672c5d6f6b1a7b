/*
 * Compares two notebooks by their sources, then a second time with everything included, only to
 * decide whether a note is due. The records, summary and texts come from the first comparison, but
 * a failure of either one fails the run.
 */
#include "dispatch/runner/notebook_execution.hpp"

#include <utility>

#include "engines/notebook/comparison.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr std::string_view outputs_note =
    "The notebooks' outputs, execution counts or metadata differ too; they are not compared";

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_notebook(const RunRequest& request) {
  const std::string_view left = *request.left.text;
  const std::string_view right = *request.right.text;
  auto sources = notebook::compare(left, right, false, false);
  if (!sources) return std::unexpected(std::move(sources.error()));
  ComparisonExecution execution;
  // Identical texts have nothing left to differ in, so the second comparison is skipped.
  if (left != right) {
    auto everything = notebook::compare(left, right, true, true);
    if (!everything) return std::unexpected(std::move(everything.error()));
    // Totals of 2 and 2 give no note; 3 against 2 means something besides the sources differs.
    if (domain::counted_total(everything->comparison.summary) > domain::counted_total(sources->comparison.summary)) execution.notes.emplace_back(outputs_note);
  }
  domain::TextComparisonResult& result = sources->comparison;
  // Inserted at the front, because the outputs note may already be in the list.
  execution.notes.insert(execution.notes.begin(), result.notes.begin(), result.notes.end());
  execution.summary = result.summary;
  ExtractedResult records;
  records.differences = std::move(result.differences);
  records.report_texts = {std::move(result.left_text), std::move(result.right_text)};
  execution.differences = std::move(records);
  return execution;
}

}  // namespace quorvel::comparison::runner
