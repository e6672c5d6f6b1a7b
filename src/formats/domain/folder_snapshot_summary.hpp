#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// The header facts of a folder snapshot file.
struct FolderSnapshotSummary {
  std::string name;
  std::string root;
  std::string created_at;
  std::uint64_t entry_count = 0;
  std::uint64_t hashed_files = 0;
  std::optional<std::uint64_t> hash_limit;
  std::uint64_t warnings = 0;

  friend bool operator==(const FolderSnapshotSummary&, const FolderSnapshotSummary&) = default;
};

// What saving a snapshot reports: where it went, its summary, and the warnings raised on the way.
struct FolderSnapshotSaved {
  std::string path;
  FolderSnapshotSummary summary;
  std::vector<std::string> warnings;

  friend bool operator==(const FolderSnapshotSaved&, const FolderSnapshotSaved&) = default;
};

value::Value to_value(const FolderSnapshotSummary& summary);
value::Value to_value(const FolderSnapshotSaved& saved);
// What the saving command prints: pretty JSON with two-space indentation.
std::string saved_snapshot_json(const FolderSnapshotSaved& saved);

}  // namespace quorvel::domain
