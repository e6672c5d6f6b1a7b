#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/line_difference.hpp"

namespace quorvel::domain {

// A token that only one side of a text comparison has. Lines and columns count from 1, columns in
// UTF-16 code units; the end is the position just after the token.
struct SyntaxTokenDifference {
  std::uint64_t start_line = 0;
  std::uint64_t start_column = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_column = 0;
  // True for a token only the left text has.
  bool left = false;

  friend bool operator==(const SyntaxTokenDifference&, const SyntaxTokenDifference&) = default;
};

// Two texts of one language compared token by token.
struct SyntaxAnalysis {
  std::string language;
  // In text order, at most 50,000.
  std::vector<SyntaxTokenDifference> differences;
  // How many token differences there are, also those the list does not hold.
  std::uint64_t total = 0;
  // The texts differ, but no token does.
  bool layout_only = false;
  // More token differences were found than the list holds.
  bool truncated = false;

  friend bool operator==(const SyntaxAnalysis&, const SyntaxAnalysis&) = default;
};

// What a line comparison of two texts found. It has no JSON form of its own: its callers write
// its parts.
struct TextComparisonResult {
  // At most 50,000, each `id` its index in the list.
  std::vector<LineDifference> differences;
  // Each side's text as it was compared: the lines' compared values, one a line.
  std::string left_text;
  std::string right_text;
  // The notes, then the warnings: the last `summary.warnings` entries are warnings.
  std::vector<std::string> notes;
  std::optional<SyntaxAnalysis> syntax;
  // The language whose comments were left out of the comparison.
  std::optional<std::string> comment_language;
  ComparisonSummary summary;

  friend bool operator==(const TextComparisonResult&, const TextComparisonResult&) = default;
};

}  // namespace quorvel::domain
