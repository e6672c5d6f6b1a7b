#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/request/folder_settings.hpp"
#include "dispatch/request/image_settings.hpp"
#include "formats/domain/api_finding.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/fail_on.hpp"
#include "formats/domain/structured_compare_options.hpp"
#include "formats/domain/text_options.hpp"

namespace quorvel::comparison::batch {

// The settings one case ran with, echoed back.
struct BatchCaseOptions {
  domain::TextCompareOptions text;
  std::optional<std::string> left_encoding;
  std::optional<std::string> right_encoding;
  request::ImageSettings image;
  request::FolderSettings folder;
  bool warnings_as_differences = false;
  domain::StructuredCompareOptions data_rules;
};

// One case of a run: compared (a summary) or not (an error).
struct BatchCaseResult {
  std::string name;
  std::string left;
  std::string right;
  std::string mode;
  std::optional<domain::ComparisonSummary> summary;
  std::optional<std::string> error;
  domain::FailOn fail_on = domain::FailOn::Any;
  bool fails_check = false;
  std::optional<std::uint64_t> breaking;
  std::vector<domain::ApiFinding> findings;
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  std::optional<std::string> report;
  std::optional<BatchCaseOptions> options;
};

// A whole run: every case in manifest order and the counts.
struct BatchReport {
  std::vector<BatchCaseResult> cases;
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t changed = 0;
  std::uint64_t failed = 0;
  // Changed cases that pass their check: a part of `changed`.
  std::uint64_t allowed = 0;
};

}  // namespace quorvel::comparison::batch
