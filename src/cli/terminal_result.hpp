#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/api_finding.hpp"
#include "domain/comparison_summary.hpp"
#include "domain/source_payload.hpp"
#include "value/value.hpp"

namespace quorvel::cli {

// One comparison's result as the terminal report reads it: the members of the JSON result
// document, its differences the data tree the runner built, and whether workbooks were compared
// (a flag the document does not carry).
struct TerminalResult {
  std::string mode;
  std::string left;
  std::string right;
  domain::ComparisonSummary summary;
  // Borrowed; none reads as a JSON null.
  const value::Value* differences = nullptr;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::vector<std::string> added_columns;
  std::vector<std::string> removed_columns;
  bool spreadsheet = false;

  const value::Value& differences_value() const noexcept;
};

// One side as it was read: its decoded text (none when it was not read as text) and the
// language detected for it. Both borrowed.
struct TerminalSource {
  std::optional<std::string_view> text;
  std::optional<std::string_view> language;

  static TerminalSource of(const domain::SourcePayload& payload);
};

// One executed comparison: its result, both sources, and the findings of an API comparison.
struct TerminalExecution {
  TerminalResult result;
  TerminalSource left_source;
  TerminalSource right_source;
  std::optional<std::vector<domain::ApiFinding>> findings;
};

}  // namespace quorvel::cli
