#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/text/edit_operation.hpp"
#include "engines/text/pending_line.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// A comparison keeps at most this many line differences; the rest are only counted.
inline constexpr std::size_t LINE_DIFFERENCE_LIMIT = 50'000;

// The steps all inline alignments of one comparison's changed lines share.
inline constexpr std::uint64_t INLINE_STEP_BUDGET = 20'000'000;

// A changed line with more changed spans than this on a side shows none.
inline constexpr std::size_t INLINE_SPAN_LIMIT = 1'000;

// Previews show at most this many characters of a line.
inline constexpr std::size_t PREVIEW_CHARACTERS = 160;

// The fixed limits of a line comparison. Only tests change them, to reach them with small texts.
struct LineLimits {
  std::size_t listed_differences = LINE_DIFFERENCE_LIMIT;
  std::uint64_t inline_steps = INLINE_STEP_BUDGET;
  std::size_t inline_spans = INLINE_SPAN_LIMIT;
  // Long runs of removed or added lines go to the hunk report in chunks of this many.
  std::size_t hunk_chunk = 16'384;
  // The syntax analysis is left out above these sizes of either text.
  std::size_t syntax_bytes = 1'600'000;
  std::size_t syntax_tokens = 100'000;
  // The syntax analysis lists at most this many token differences.
  std::size_t listed_token_differences = 50'000;
  // Whether the result carries the compared texts: a caller that reads only the differences
  // leaves them out, and never holds a copy of its texts.
  bool compared_texts = true;
  // Whether a changed pair carries its previews, summary and changed spans: a caller that reads
  // only which lines changed leaves them out, and is spared cutting both lines into tokens.
  bool changed_details = true;
};

// The line differences and counts of one comparison.
struct Report {
  std::vector<domain::LineDifference> differences;
  domain::ComparisonSummary summary;
  // Differences counted but not kept because the list was full.
  std::uint64_t left_out = 0;
  // Steps left for the inline alignments of changed lines.
  std::uint64_t step_budget = INLINE_STEP_BUDGET;
  LineLimits limits;

  Report() = default;
  explicit Report(const LineLimits& limits) : step_budget(limits.inline_steps), limits(limits) {}

  // Whether the list holds all it may; further differences are only counted.
  bool full() const noexcept { return differences.size() >= limits.listed_differences; }

  // Counts the difference by its change type, and keeps it (numbered by its place in the
  // list) while the list is not full.
  void push(domain::LineDifference difference);

  // Counts `count` differences of one change type that the full list does not keep.
  void count_left_out(domain::LineChangeType type, std::uint64_t count);

  // Turns one run of unmatched lines into line differences: pairs removed lines with the added
  // lines that replaced them, drops pairs of equal lines that stand in order, and adds the
  // records in reading order, with summaries, previews and the changed spans of changed lines.
  // Takes the lines over. A cancel ends it early; the caller notices the cancel itself.
  void hunk(std::vector<PendingLine>& removed, std::vector<PendingLine>& added,
            const domain::TextCompareOptions& options, const CancelCheck& cancel);
};

}  // namespace quorvel::comparison::text
