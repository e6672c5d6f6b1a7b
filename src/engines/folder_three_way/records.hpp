#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::comparison::folder_three_way {

// What happened to one path since the base, in the order the statuses are listed and counted.
enum class ThreeWayStatus : std::uint8_t {
  Conflict,
  ChangedLeft,
  ChangedRight,
  ChangedBoth,
  AddedLeft,
  AddedRight,
  AddedBoth,
  RemovedLeft,
  RemovedRight,
  RemovedBoth,
  ContainsChanges,
  Unverified,
  Unchanged,
};

// "conflict", "changedLeft", ...: the status as JSON writes it.
std::string_view spelling(ThreeWayStatus status) noexcept;

// One path below the three roots.
struct ThreeWayFolderEntry {
  std::string relative_path;
  std::string entry_type = "file";
  ThreeWayStatus status = ThreeWayStatus::Unchanged;
  std::string description;
  std::optional<std::uint64_t> base_size;
  std::optional<std::uint64_t> left_size;
  std::optional<std::uint64_t> right_size;
  // Decimal nanoseconds since 1970-01-01T00:00:00Z, as the folder comparison writes them.
  std::optional<std::string> left_modified;
  std::optional<std::string> right_modified;
  std::optional<std::string> move_peer_path;
  // A member inside an archive file; never written to JSON, never merged.
  bool in_archive = false;

  friend bool operator==(const ThreeWayFolderEntry&, const ThreeWayFolderEntry&) = default;
};

struct ThreeWayFolderSummary {
  std::uint64_t conflicts = 0;
  std::uint64_t changed_left = 0;
  std::uint64_t changed_right = 0;
  std::uint64_t changed_both = 0;
  std::uint64_t added_left = 0;
  std::uint64_t added_right = 0;
  std::uint64_t added_both = 0;
  std::uint64_t removed_left = 0;
  std::uint64_t removed_right = 0;
  std::uint64_t removed_both = 0;
  std::uint64_t unverified = 0;
  std::uint64_t unchanged = 0;
  // The counted entries that show a change or could not be compared.
  std::uint64_t total = 0;

  friend bool operator==(const ThreeWayFolderSummary&, const ThreeWayFolderSummary&) = default;
};

struct ThreeWayFolderResult {
  std::vector<ThreeWayFolderEntry> entries;
  std::vector<std::string> warnings;
  ThreeWayFolderSummary summary;

  friend bool operator==(const ThreeWayFolderResult&, const ThreeWayFolderResult&) = default;
};

// A path of a merge that needs a person's decision, and why ("markers", "binary", ...).
struct MergeConflictFile {
  std::string relative_path;
  std::string kind;

  friend bool operator==(const MergeConflictFile&, const MergeConflictFile&) = default;
};

struct ThreeWayMergeOutcome {
  bool dry_run = false;
  // The output folder as given, bytes that are not UTF-8 replaced.
  std::string output;
  // Files and links written, or that a dry run would write; folders are not counted.
  std::uint64_t files_written = 0;
  std::vector<std::string> merged_cleanly;
  std::vector<MergeConflictFile> conflicts;
  // Files left out because they were removed.
  std::uint64_t removed = 0;
  std::vector<std::string> warnings;

  friend bool operator==(const ThreeWayMergeOutcome&, const ThreeWayMergeOutcome&) = default;
};

// The JSON forms, keys in their documented order; absent entry values are nulls.
value::Value to_value(const ThreeWayFolderSummary& summary);
value::Value to_value(const ThreeWayFolderEntry& entry);
value::Value to_value(const ThreeWayFolderResult& result);
value::Value to_value(const ThreeWayMergeOutcome& outcome);

}  // namespace quorvel::comparison::folder_three_way
