/*
 * Condenses a snapshot into header values and counts, so it can be described without its entries.
 */
#include "formats/snapshot/records.hpp"

namespace quorvel::comparison::folder::snapshot {

domain::FolderSnapshotSummary summary_of(const FolderSnapshotFile& file) {
  domain::FolderSnapshotSummary summary;
  summary.name = file.name;
  summary.root = file.root;
  summary.created_at = file.created_at;
  summary.entry_count = file.entry_count;
  // Counts by the presence of a hash, not by type; archive members are not visited.
  for (const SnapshotEntry& entry : file.entries)
    if (entry.sha256) ++summary.hashed_files;
  summary.hash_limit = file.hash_limit;
  summary.warnings = file.warnings.size();
  return summary;
}

}  // namespace quorvel::comparison::folder::snapshot
