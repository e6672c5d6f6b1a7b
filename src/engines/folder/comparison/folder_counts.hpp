#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engines/folder/moves/difference_list.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/listing.hpp"
#include "formats/domain/comparison_summary.hpp"
#include "formats/domain/folder_entry.hpp"

namespace quorvel::comparison::folder {

// The progress of a running comparison. The counters may be read at any time; `state` is
// filled only when `note_differences` asks for it.
struct FolderProgress {
  std::atomic<std::uint64_t> scanned{0};
  std::atomic<std::uint64_t> to_compare{0};
  std::atomic<std::uint64_t> compared{0};
  std::atomic<std::uint64_t> bytes_to_read{0};
  std::atomic<std::uint64_t> bytes_compared{0};

  struct State {
    std::vector<std::string> warnings;
    std::vector<std::string> left_out_sample;
    std::uint64_t left_out_count = 0;
    std::map<std::string, domain::FolderEntryDifference> differences;
    std::map<std::string, domain::FolderEntryDifference> folders_with_changes;
    std::uint64_t noted = 0;
  };
  std::mutex mutex;
  State state;
  const bool note_differences = false;

  explicit FolderProgress(bool note) : note_differences(note) {}

  // Notes a difference found for a pair key, and marks the folders above it.
  void note_difference(const std::string& key, domain::FolderEntryDifference difference,
                       const EntryMap& left, const EntryMap& right);
};

// Adds the counts of the top-level differences (archive members are left out) to the summary:
// a move once, files that moved with their folder not at all.
void count_entries(domain::ComparisonSummary& summary, std::span<const domain::FolderEntryDifference> differences);
void count_entries(domain::ComparisonSummary& summary, const folder_moves::DifferenceList& differences);

// Identical folders that hold differences become "containsChanges"; then every folder record
// learns what it holds.
void mark_folders_with_changes(std::span<EntryRecord> records);
// What folders hold besides their records' entries, by folder key.
using HeldByFolders = std::unordered_map<std::string, domain::FolderContained>;
void add_what_folders_hold(std::span<EntryRecord> records, HeldByFolders held = {});
// Counts identical files that keep no record towards the folders above them. Files arrive in key
// order, so a folder's files come in runs, and each run is added to the folders above it once.
class HeldFiles {
 public:
  void add(std::string_view key, std::uint64_t left_size, std::uint64_t right_size);
  HeldByFolders finish() &&;

 private:
  void flush();

  HeldByFolders held_;
  std::string folder_;
  domain::FolderContained run_;
};

// Changed files whose larger known size is over the content size limit.
std::uint64_t count_over_content_limit(std::span<const domain::FolderEntryDifference> differences,
                                       const FolderCompareOptions& options);
std::uint64_t count_over_content_limit(const folder_moves::DifferenceList& differences,
                                       const FolderCompareOptions& options);

}  // namespace quorvel::comparison::folder
