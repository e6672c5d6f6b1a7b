#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

enum class LineChangeType : std::uint8_t { Added, Removed, Changed };

// None is the ending of a last line that has no newline.
enum class LineEnding : std::uint8_t { Lf, Crlf, Cr, None };

std::string_view spelling(LineChangeType type) noexcept;
std::string_view spelling(LineEnding ending) noexcept;
// "LF", "CRLF", "CR" or "no newline", as summaries and previews show them.
std::string_view display_name(LineEnding ending) noexcept;

struct LineEndingDifference {
  LineEnding left = LineEnding::Lf;
  LineEnding right = LineEnding::Lf;
  friend bool operator==(const LineEndingDifference&, const LineEndingDifference&) = default;
};

// One changed stretch of a line, in display columns.
struct ColumnSpan {
  std::uint64_t start_column = 0;
  std::uint64_t end_column = 0;
  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

struct InlineChanges {
  std::vector<ColumnSpan> left;
  std::vector<ColumnSpan> right;
  friend bool operator==(const InlineChanges&, const InlineChanges&) = default;
};

// One changed, removed or added line of a text comparison.
struct LineDifference {
  std::uint64_t id = 0;
  LineChangeType change_type = LineChangeType::Changed;
  std::optional<std::uint64_t> left_line;
  std::optional<std::uint64_t> right_line;
  std::optional<std::uint64_t> left_insert_at;
  std::optional<std::uint64_t> right_insert_at;
  std::optional<std::string> left_preview;
  std::optional<std::string> right_preview;
  std::string summary;
  std::optional<LineEndingDifference> line_ending;
  bool end_of_file = false;
  std::optional<std::string> location;
  std::optional<InlineChanges> inline_changes;

  friend bool operator==(const LineDifference&, const LineDifference&) = default;
};

value::Value to_value(const LineDifference& difference);
value::Value to_value(const std::vector<LineDifference>& differences);

Read<LineDifference> read_line_difference(const value::Value& v);
Read<std::vector<LineDifference>> read_line_differences(const value::Value& v);

}  // namespace quorvel::domain
