#pragma once

#include <string>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/structured_difference.hpp"
#include "base/value/spelling_table.hpp"
#include "base/value/tree.hpp"

namespace quorvel::domain {

// What a side's indented text needs from its reader: whether some number must keep its written
// digits, and whether some member name reads like an array index (0 to 4294967295).
struct PageReading {
  bool exact_numbers_needed = false;
  bool index_like_keys = false;
  friend bool operator==(const PageReading&, const PageReading&) = default;
};

// The result of one structured comparison: its records, both documents as data (with the
// written spellings of their numbers, for the indented texts a renderer asks for), warnings and
// notes for the user, and the counts.
struct StructuredComparisonResult {
  std::vector<StructuredDifference> differences;
  value::Document left_document;
  value::Document right_document;
  // Spellings the readers listed apart from the documents' own (YAML's second reading).
  value::SpellingTable left_spellings;
  value::SpellingTable right_spellings;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  ComparisonSummary summary;
};

}  // namespace quorvel::domain
