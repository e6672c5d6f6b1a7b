/*
 * Compares two documents by their extracted text and refuses to report equality it cannot prove.
 * run_document checks the text rules, has the document engine compare the files, and turns
 * password protection into an error. When no text difference was found, it also turns text cut
 * short or missing into an error; with a difference at hand such gaps do not stop the run. What
 * passes is moved into an ExtractedResult.
 */
#include "dispatch/runner/document_execution.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/document/extraction.hpp"
#include "engines/document/worker.hpp"
#include "engines/text/line_comparison.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr std::string_view sheet_text_start = "[sheet=";
constexpr std::string_view password_message =
    "Comparison incomplete: {} {} password-protected, so the document text could not be read. Open the files in the "
    "Quorvel app and enter the password in the page view to compare their pages";
constexpr std::string_view no_text_in_pdfs_message =
    "Comparison incomplete: no text was found in {}, not even by text recognition (OCR), so no text difference proves "
    "the documents identical. Open the files in the Quorvel app to compare their page images";
constexpr std::string_view no_text_in_pdf_message =
    "Comparison incomplete: {} has no text to read, and text recognition (OCR) found none on its pages, so it cannot "
    "be compared with the other document by text";
constexpr std::string_view limited_text_message =
    "Comparison incomplete: {} {} too large or complex to read safely, so {} text was cut short at a safety limit and "
    "no text difference proves the documents identical. Open the files in the Quorvel app to compare their page images";
constexpr std::string_view no_text_message =
    "Comparison incomplete: no text could be extracted from {}, so no text difference proves the documents "
    "identical, although their files differ. Only document text is compared";

errors::AppError incomplete(std::string message) {
  return errors::AppError::with_text(errors::AppError::Kind::ComparisonIncomplete, std::move(message));
}

// The names of the flagged sides, left first, joined with " and ".
std::pair<std::string, std::size_t> flagged_names(const RunRequest& request, bool left, bool right) {
  // Both sides flagged gives "A and B" and 2, one side gives its name and 1, none gives an empty
  // text and 0. The count lets callers choose between "is" and "are".
  std::string names;
  std::size_t count = 0;
  for (const auto& [flagged, path] : {std::pair{left, &request.left_path}, std::pair{right, &request.right_path}}) {
    if (!flagged) continue;
    if (count++ > 0) names += " and ";
    names += document::document_name(*path);
  }
  return {names, count};
}

}  // namespace

std::expected<ComparisonExecution, errors::AppError> run_document(const RunRequest& request) {
  const domain::TextCompareOptions& options = request.settings.text_options;
  // Compiled as a check, with the rules themselves dropped: settings that do not compile are
  // reported before the documents are compared.
  if (auto rules = text_rules::TextRules::compile(options, options.language); !rules)
    return std::unexpected(std::move(rules.error()));
  auto answer = document::compare_cancellable_with_passwords(request.left_path, request.right_path, options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  document::DocumentComparisonResult& result = *answer;

  // Applies whatever the summary says, as its counts prove nothing when a side's text could not be
  // read.
  if (const auto [names, count] = flagged_names(request, result.left_password_protected, result.right_password_protected);
      count > 0)
    return std::unexpected(incomplete(fmt::format(fmt::runtime(password_message), names, count == 1 ? "is" : "are")));

  const domain::ComparisonSummary& summary = result.comparison.summary;
  // Formatting differences prove nothing about text that could not be read.
  const std::uint64_t text_changed = summary.changed - std::min(summary.changed, summary.formatting);
  // The minimum above keeps the unsigned subtraction from wrapping: 5 changed with 2 for
  // formatting leaves 3, 1 changed with 3 leaves 0. Once a text difference is counted, the
  // documents are known to differ and unread text no longer decides the outcome.
  if (summary.added == 0 && summary.removed == 0 && text_changed == 0 && summary.type_changes == 0 && summary.moved == 0) {
    const auto [names, count] = flagged_names(request, result.left_text_incomplete, result.right_text_incomplete);
    // A text cut short is reported ahead of a missing one when both apply.
    if (const auto [limited, limited_count] = flagged_names(request, result.left_text_limited, result.right_text_limited);
        limited_count > 0) {
      const bool one = limited_count == 1;
      return std::unexpected(
          incomplete(fmt::format(fmt::runtime(limited_text_message), limited, one ? "is" : "are", one ? "its" : "their")));
    }
    if (count > 0) {
      const bool both_pdf = result.left_kind == "PDF" && result.right_kind == "PDF";
      const bool missing_only_in_pdfs = (!result.left_text_incomplete || result.left_kind == "PDF") &&
                                        (!result.right_text_incomplete || result.right_kind == "PDF");
      // The first message can take one or two names. The second is reached with exactly one
      // flagged side, because two flagged PDFs took the first, so its singular wording fits; a
      // flagged side of another kind leads to the last.
      const std::string_view message = both_pdf ? no_text_in_pdfs_message
                                       : missing_only_in_pdfs ? no_text_in_pdf_message
                                                              : no_text_message;
      return std::unexpected(incomplete(fmt::format(fmt::runtime(message), names)));
    }
  }

  // Takes the comparison while it is still whole; its differences are moved out below.
  text::NotesAndWarnings extra = text::notes_and_counted_warnings(result.comparison);
  ComparisonExecution execution;
  execution.notes = std::move(result.notes);
  execution.notes.insert(execution.notes.end(), extra.notes.begin(), extra.notes.end());
  execution.warnings = std::move(extra.counted_warnings);
  execution.summary = summary;
  ExtractedResult records;
  records.differences = std::move(result.comparison.differences);
  if (result.formatting_compared) {
    records.formatting_compared = true;
    // The flags run parallel to the differences, with an id as the position: 3 differences and ids
    // 0 and 2 give true, false, true. An id past the end sets no flag. The size comes from
    // records, since the list in result has already been moved from.
    records.formatting_changes.assign(records.differences.size(), false);
    for (const domain::FormattingDifference& difference : result.formatting_differences)
      if (difference.id < records.formatting_changes.size()) records.formatting_changes[difference.id] = true;
    records.formatting_differences = std::move(result.formatting_differences);
  }
  records.report_texts = {std::move(result.left_text), std::move(result.right_text)};
  // Looks at the texts in their new place, as those in result have been moved from; one side
  // starting with the marker is enough.
  records.sheets = records.report_texts.first.starts_with(sheet_text_start) ||
                   records.report_texts.second.starts_with(sheet_text_start);
  execution.differences = std::move(records);
  return execution;
}

}  // namespace quorvel::comparison::runner
