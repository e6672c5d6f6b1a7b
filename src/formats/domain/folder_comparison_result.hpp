#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::domain {

// One listed page (or every listed entry) of a folder comparison.
struct FolderComparisonResult {
  // In listing order.
  std::vector<FolderEntryDifference> differences;
  std::vector<std::string> warnings;
  // At most 20 paths the patterns and settings left out, in byte order.
  std::vector<std::string> left_out_sample;
  ComparisonSummary summary;
  // How many records passed the listing's filters.
  std::uint64_t matched = 0;
  std::uint64_t offset = 0;
  std::uint64_t page_size = 0;
  std::uint64_t left_out_count = 0;
  std::uint64_t further_count = 0;
  // Records whose type is "identical", archive members included.
  std::uint64_t identical = 0;
};

}  // namespace quorvel::domain
