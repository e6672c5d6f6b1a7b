#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comparison/request/folder_settings.hpp"
#include "comparison/request/image_settings.hpp"
#include "domain/api_finding.hpp"
#include "domain/comparison_summary.hpp"
#include "domain/source_payload.hpp"
#include "domain/structured_compare_options.hpp"
#include "domain/text_options.hpp"
#include "value/value.hpp"

namespace quorvel::comparison::runner {

// What one run of the runner gives back: the summary, the differences as the JSON array the
// result document carries, warnings and notes, and the extras of a few modes.
struct ComparisonExecution {
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  // CSV only: columns only the right table has, and only the left one.
  std::vector<std::string> added_columns;
  std::vector<std::string> removed_columns;
  // API only: one per classified change.
  std::optional<std::vector<domain::ApiFinding>> findings;
  // Notebooks and documents: the texts that were compared (left, right).
  std::optional<std::pair<std::string, std::string>> report_texts;
  value::Value differences = value::Value::array();
  domain::ComparisonSummary summary;
};

// The settings of a run that the engines read.
struct RunSettings {
  domain::TextCompareOptions text_options;
  // Used instead of the languages detected for the sources.
  std::optional<std::string> language_override;
  // Absent: no path rules.
  std::optional<domain::StructuredCompareOptions> structured_options;
};

// One run, everything borrowed. The paths are those to read (a pipe's private copy, not the
// pipe); engines that read files themselves use them.
struct RunRequest {
  std::string_view mode;
  const std::filesystem::path& left_path;
  const std::filesystem::path& right_path;
  const domain::SourcePayload& left;
  const domain::SourcePayload& right;
  bool warnings_as_differences = false;
  const RunSettings& settings;
  const request::FolderSettings& folder;
  const request::ImageSettings& image;
};

}  // namespace quorvel::comparison::runner
