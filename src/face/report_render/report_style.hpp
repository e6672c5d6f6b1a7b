#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/domain/comparison_summary.hpp"

namespace quorvel::report {

// The look of an HTML report.
struct ReportStyle {
  // None: every row is shown; N: only rows within N rows of a change, the rest as gap rows.
  std::optional<std::uint64_t> context;
  // Interleaved instead of side by side.
  bool unified = false;
  bool dark = false;
  bool blue_yellow = false;

  friend bool operator==(const ReportStyle&, const ReportStyle&) = default;
};

// The facts an HTML report's header shows; texts as they are (the page escapes them).
struct PageHeader {
  std::string left_name;
  std::string right_name;
  // Shown under the name when present and not the name itself.
  std::optional<std::string> left_path;
  std::optional<std::string> right_path;
  std::string mode_label;
  domain::ComparisonSummary summary;
  std::vector<std::string> notes;
  std::vector<std::string> option_items;
  // Written right after the difference count (" in 5 rows"); may be empty.
  std::string count_qualifier;
};

}  // namespace quorvel::report
