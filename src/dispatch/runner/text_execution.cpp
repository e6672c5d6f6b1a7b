/*
 * Runs the line engine on the two texts of a request and packs its result, its notes and its
 * counted warnings into an execution. The packing step also adds up to two notes of its own: one
 * when the detected encodings differ, and one when nothing was counted although the line endings
 * differ. The alignment goes in last, because the packing step leaves it empty.
 */
#include "dispatch/runner/text_execution.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engines/text/line_comparison.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/text_scan.hpp"

namespace quorvel::comparison::runner {

namespace {

constexpr auto ENCODINGS_NOTE = "The files are in different encodings, {} and {}; their text is compared";
constexpr auto LINE_ENDINGS_NOTE =
    "Only the line endings differ ({} on the left, {} on the right), which this comparison does not count";

// Whether two texts are equal once their line endings are all LF; copies only texts with a CR.
bool equal_but_for_line_endings(std::string_view left, std::string_view right) {
  // Without a CR on either side there is nothing to convert, so the texts are compared directly
  // and no copies are made.
  if (std::ranges::count(left, '\r') == 0 && std::ranges::count(right, '\r') == 0) return left == right;
  return encodings::with_line_feeds(left) == encodings::with_line_feeds(right);
}

// An absent name and an unrecognised one both give nullopt, which makes the encodings note stay
// silent rather than compare a name it cannot resolve.
std::optional<std::string> base_encoding_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const auto encoding = encodings::TextEncoding::from_name(*name);
  if (!encoding) return std::nullopt;
  return encoding->base_name();
}

}  // namespace

std::optional<std::string> text_language(const RunRequest& request) {
  if (request.settings.language_override) return request.settings.language_override;
  if (request.left.language) return request.left.language;
  return request.right.language;
}

std::expected<ComparisonExecution, errors::AppError> run_text(const RunRequest& request) {
  const auto language = text_language(request);
  // Both texts must be set on the request by now. The replaced stretches are passed left first,
  // matching the order of the texts.
  auto compared = text::compare_keeping_alignment(
      *request.left.text, *request.right.text, request.settings.text_options,
      language ? std::optional<std::string_view>(*language) : std::nullopt,
      {request.left.replaced_stretches, request.right.replaced_stretches});
  if (!compared) return std::unexpected(std::move(compared.error()));
  domain::TextComparisonResult& result = compared->result;
  // Has to come before the next statement, which moves the differences out of the result that is
  // read here.
  auto [notes, counted] = text::notes_and_counted_warnings(result);
  ComparisonExecution execution =
      text_execution(std::move(result.differences), std::move(notes), std::move(counted), result.summary, request);
  // The get cannot throw, since text_execution always stores a LineResult.
  std::get<LineResult>(execution.differences).alignment = std::move(compared->alignment);
  return execution;
}

ComparisonExecution text_execution(std::vector<domain::LineDifference> differences, std::vector<std::string> notes,
                                   std::vector<std::string> counted_warnings, const domain::ComparisonSummary& summary,
                                   const RunRequest& request) {
  ComparisonExecution execution;
  execution.differences = LineResult{std::move(differences), std::nullopt};
  execution.notes = std::move(notes);
  execution.warnings = std::move(counted_warnings);
  execution.summary = summary;
  if (auto note = encodings_note(request.left, request.right)) execution.notes.push_back(std::move(*note));
  // All five counters must be zero: a single counted change means the texts differ in more than
  // their line endings.
  const bool nothing_counted = summary.added == 0 && summary.removed == 0 && summary.changed == 0 &&
                               summary.type_changes == 0 && summary.moved == 0;
  // The note says the endings were not counted, which holds only when the option to normalise them
  // was on.
  if (nothing_counted && request.settings.text_options.normalize_line_endings && request.left.text && request.right.text) {
    if (auto note = line_endings_note(*request.left.text, *request.right.text)) execution.notes.push_back(std::move(*note));
  }
  return execution;
}

std::optional<std::string> encodings_note(const domain::SourcePayload& left, const domain::SourcePayload& right) {
  // One encoding named by the user is enough to drop the note, even if the other was detected.
  if (left.encoding_requested || right.encoding_requested) return std::nullopt;
  const auto left_name = base_encoding_name(left.encoding);
  const auto right_name = base_encoding_name(right.encoding);
  if (!left_name || !right_name || *left_name == *right_name) return std::nullopt;
  return fmt::format(ENCODINGS_NOTE, *left_name, *right_name);
}

std::optional<std::string> line_endings_note(std::string_view left, std::string_view right) {
  // Identical texts get no note. For "a\r\n" against "a\n" the texts differ as they stand but
  // match once converted, so the note names CRLF on the left and LF on the right.
  if (left == right || !equal_but_for_line_endings(left, right)) return std::nullopt;
  return fmt::format(LINE_ENDINGS_NOTE, endings(left), endings(right));
}

// Counts every CR, every LF and every CR directly followed by LF; the LF of a pair is also counted
// as a feed on the next pass. "a\r\nb\r\n" gives 2, 2 and 2, hence "CRLF", while "a\r\nb\n" has
// one pair but two feeds, hence "mixed".
std::string_view endings(std::string_view text) {
  std::size_t pairs = 0;
  std::size_t returns = 0;
  std::size_t feeds = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      ++returns;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++pairs;
    } else if (text[i] == '\n') {
      ++feeds;
    }
  }
  if (pairs > 0) return returns == pairs && feeds == pairs ? "CRLF" : "mixed";
  if (returns == 0 && feeds == 0) return "none";
  if (feeds == 0) return "CR";
  if (returns == 0) return "LF";
  // Reached when lone CRs and lone LFs both occur without any pair, as in "a\nb\r".
  return "mixed";
}

}  // namespace quorvel::comparison::runner
