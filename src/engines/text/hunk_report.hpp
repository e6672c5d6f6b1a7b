#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engines/text/pending_line.hpp"
#include "engines/text/report.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::text {

// Where an entry of a hunk stands in the left text; entries are reported in this order. An added
// line that goes before left line p + 1 comes before that line (its kind is 0).
struct ReadingPosition {
  std::uint64_t first = 0;
  std::uint8_t kind = 0;
  std::uint64_t second = 0;

  friend auto operator<=>(const ReadingPosition&, const ReadingPosition&) = default;
};

ReadingPosition removed_position(const PendingLine& line);
ReadingPosition added_position(const PendingLine& line);

// One entry of a hunk after pairing: a changed pair, a removed line alone or an added line alone.
struct HunkLine {
  std::optional<PendingLine> removed;
  std::optional<PendingLine> added;

  ReadingPosition reading_position() const;
};

// The indices of the largest set of pairs (removed line number, added line number) whose added
// numbers rise with their removed numbers; ascending.
std::vector<std::size_t> longest_run_in_order(std::span<const std::pair<std::size_t, std::size_t>> pairs);

// The record of a removed line, an added line, or a changed pair (previews, summary, line
// endings and changed spans, the spans' alignment drawing on `step_budget`).
domain::LineDifference removed_record(const PendingLine& line);
domain::LineDifference added_record(const PendingLine& line);
domain::LineDifference changed_record(PendingLine& left, PendingLine& right, const domain::TextCompareOptions& options,
                                      std::uint64_t& step_budget, std::size_t span_limit = INLINE_SPAN_LIMIT);
// A changed pair's record with its line numbers alone.
domain::LineDifference changed_lines_record(const PendingLine& left, const PendingLine& right);

// The previews of a changed pair: both lines from their start, or, when they share a long start,
// from "…" and a place 60 to 120 characters before their first difference.
std::pair<std::string, std::string> changed_previews(std::string_view left, std::string_view right);

}  // namespace quorvel::comparison::text
