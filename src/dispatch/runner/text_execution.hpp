#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/runner/execution.hpp"
#include "formats/domain/line_difference.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::runner {

// The text mode: both texts compared line by line.
std::expected<ComparisonExecution, errors::AppError> run_text(const RunRequest& request);

// The language a text comparison uses: the override, else the left source's, else the right's.
std::optional<std::string> text_language(const RunRequest& request);

// A text comparison's execution from the line engine's result: its records, its notes and its
// counted warnings, then the notes on encodings and line endings when they apply.
ComparisonExecution text_execution(std::vector<domain::LineDifference> differences, std::vector<std::string> notes,
                                   std::vector<std::string> counted_warnings, const domain::ComparisonSummary& summary,
                                   const RunRequest& request);

// "The files are in different encodings, …" when both were decoded in encodings that were
// detected, not named by the user, and whose base names differ.
std::optional<std::string> encodings_note(const domain::SourcePayload& left, const domain::SourcePayload& right);

// "Only the line endings differ …" when the two texts are equal once every CR LF and lone CR
// is read as LF, but not equal as they stand.
std::optional<std::string> line_endings_note(std::string_view left, std::string_view right);

// The line endings of a text: "CRLF", "CR", "LF", "none" or "mixed".
std::string_view endings(std::string_view text);

}  // namespace quorvel::comparison::runner
