#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::comparison::text_rules {

// Columns count characters from 1.
inline constexpr std::uint64_t highest_column = 1'000'000;
inline constexpr std::size_t longest_column_list = 1000;

// Ignored columns: from `start` to `end` inclusive, or to the end of the line without `end`.
struct ColumnRange {
  std::uint64_t start = 1;
  std::optional<std::uint64_t> end;

  friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};

// Reads a list such as "7, 1-6, 73-" (an en dash may stand for the hyphen) into its ranges, in
// written order. A refusal is worded to follow "The ignored columns "…" ".
std::expected<std::vector<ColumnRange>, std::string> parse_columns(std::string_view list);

// The ranges sorted by start and merged where they overlap or touch; an open range swallows every
// range after it.
std::vector<ColumnRange> merged_columns(std::vector<ColumnRange> ranges);

}  // namespace quorvel::comparison::text_rules
