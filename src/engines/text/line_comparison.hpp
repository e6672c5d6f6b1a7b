#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/kept_alignment.hpp"
#include "engines/text/report.hpp"
#include "engines/text/side.hpp"
#include "core/text_rules/text_rules.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_comparison_result.hpp"
#include "formats/domain/text_options.hpp"
#include "base/errors/app_error.hpp"

// The line comparison of two texts, from the texts and their options to the whole result. Start
// with `compare_lines`; the entries below it compile the options first.
namespace quorvel::comparison::text {

// The cancel check answered stop; nothing of the comparison is kept.
struct Canceled {};

// Per side, what the text's U+FFFD stood for (see `Side::prepare`); empty when nothing was replaced.
struct ReplacedBytes {
  std::span<const encodings::ReplacedStretch> left;
  std::span<const encodings::ReplacedStretch> right;
};

// Completed with its result, canceled, or failed.
using LineComparisonOutcome = std::variant<domain::TextComparisonResult, Canceled, errors::AppError>;

// Compares two texts line by line under compiled rules: prepares both sides, checks the sync
// points, aligns the lines, reports every unmatched run as line differences, adds the record of a
// missing final newline when `report_final_newline` asks for it, the notes and warnings, and with
// a `language` the token-by-token analysis. Runs on the caller's thread; `cancel` is polled
// between all long steps. `limits` are the system's own; tests lower them. With `kept`, the
// alignment goes there when it can be kept (see KeptAlignment).
LineComparisonOutcome compare_lines(std::string_view left_text, std::string_view right_text,
                                    const text_rules::TextRules& rules, std::optional<std::string_view> language,
                                    bool report_final_newline, const CancelCheck& cancel,
                                    const LineLimits& limits = {}, const ReplacedBytes& replaced = {},
                                    std::optional<KeptAlignment>* kept = nullptr);

// The plain entry: compiles the options (comments by the options' language, else `language`),
// compares without token analysis and with the final-newline record, and never cancels. A rule
// that does not compile, a bad tolerance or an unusable sync point is the error. Byte-equal texts
// are not aligned: their result has no differences and leaves the compared texts empty.
std::expected<domain::TextComparisonResult, errors::AppError> compare_without_analysis(
    std::string_view left_text, std::string_view right_text, const domain::TextCompareOptions& options,
    std::optional<std::string_view> language = std::nullopt, const ReplacedBytes& replaced = {});

// A comparison with the alignment of its compared lines, when it kept one.
struct AlignedComparison {
  domain::TextComparisonResult result;
  std::optional<KeptAlignment> alignment;
};

// compare_without_analysis, keeping the alignment where it can. Byte-equal texts keep none.
std::expected<AlignedComparison, errors::AppError> compare_keeping_alignment(
    std::string_view left_text, std::string_view right_text, const domain::TextCompareOptions& options,
    std::optional<std::string_view> language = std::nullopt, const ReplacedBytes& replaced = {});

// For extracted document, sheet and notebook texts: the options' language, no token analysis, no
// final-newline record, the caller's cancel check. A caller that pairs every line itself lifts
// the listing cap through `limits`.
LineComparisonOutcome compare_extracted_cancellable(std::string_view left_text, std::string_view right_text,
                                                    const domain::TextCompareOptions& options,
                                                    const CancelCheck& cancel, const LineLimits& limits = {});

// With the token analysis for the options' language and the final-newline record; never cancels.
LineComparisonOutcome compare_with_language_cancellable(std::string_view left_text, std::string_view right_text,
                                                        const domain::TextCompareOptions& options);

// The record of a last line that differs from the other side's only by having or lacking a final
// line break; none under the white-space and blank-line switches, or when a last line is not
// compared.
std::optional<domain::LineDifference> final_newline_difference(const Side& left, const Side& right,
                                                               const domain::TextCompareOptions& options);

// The operations of lines matched regardless of order: each left line without a partner is a
// deletion, each partner within the number tolerance a one-line replacement, each right line
// without a partner an insertion placed after the partner of the right line before it.
EditScript unordered_operations(const Side& left, const Side& right, const text_rules::TextRules& rules);

// A result's one list of texts split in two: the notes, and the warnings that count.
struct NotesAndWarnings {
  std::vector<std::string> notes;
  std::vector<std::string> counted_warnings;
};

NotesAndWarnings notes_and_counted_warnings(const domain::TextComparisonResult& result);

}  // namespace quorvel::comparison::text
