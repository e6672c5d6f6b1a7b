#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/archive/scan/members.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "engines/folder/globs.hpp"
#include "engines/folder/scan.hpp"
#include "formats/snapshot/records.hpp"
#include "base/errors/app_error.hpp"

// Snapshot files standing as a side of a folder comparison: read once, shared read-only, their
// recorded entries taken over under the comparison's own options.

namespace quorvel::comparison::folder::snapshot {

using SharedSnapshot = std::shared_ptr<const FolderSnapshotFile>;

// What a snapshot entry carries besides its facts, shared by the copies of the entry.
struct Recorded {
  // Why its content is not compared, when the snapshot recorded no digest for it.
  std::optional<std::string> unhashed_note;
  std::optional<SnapshotArchive> recorded_archive;
};

// The snapshots of a comparison's two sides (either may be none) and the include pattern sets
// their recorded options carry.
struct SnapshotSides {
  SharedSnapshot left;
  SharedSnapshot right;
  std::vector<GlobSet> includes;

  bool any() const noexcept { return left || right; }
};

// The snapshot a side names: none when the path is no existing regular file (links followed)
// with a snapshot name. A file that is no valid snapshot fails with "The {side} snapshot: ..."; one
// that cannot be read with the I/O error named for the side.
std::expected<SharedSnapshot, errors::AppError> read_side(const std::filesystem::path& path, std::string_view side);

// Both sides, the left first; a failure of the left side is returned before the right is read.
std::expected<SnapshotSides, errors::AppError> read_sides(const std::filesystem::path& left,
                                                          const std::filesystem::path& right);

// The options the comparison runs with once its snapshot sides have added what they recorded
// (recursion and hidden entries only where all allow them, the last snapshot's links rule,
// gitignore rules where any asks for them, their ignore patterns), and the include sets of the
// snapshots saved with include patterns.
std::expected<FolderCompareOptions, errors::AppError> merge_recorded_options(const FolderCompareOptions& options,
                                                                             SnapshotSides& sides);

// The options a snapshot records of the comparison options it was taken with.
SnapshotOptions snapshot_options(const FolderCompareOptions& options);

// Whether a recorded entry passes every include set, by its whole path in composed form or by its
// file name; folders always pass, and so does everything when there are no sets.
bool included(const std::vector<GlobSet>& sets, std::string_view path, std::string_view type);

// The entry of a recorded entry: its facts, the snapshot file as its path, the recorded digest and
// archive, and why its content cannot be compared when it has no digest.
Entry snapshot_entry(const SnapshotEntry& recorded, const std::filesystem::path& snapshot_path,
                     std::optional<std::uint64_t> hash_limit);

// A snapshot side: its recorded entries under the comparison's options and patterns, keyed as the
// folder scan keys entries, and its recorded warnings under the side's label.
std::expected<ScannedSide, errors::AppError> scan_snapshot(const FolderSnapshotFile& snapshot,
                                                           const std::filesystem::path& snapshot_path,
                                                           const ScanContext& context,
                                                           const std::vector<GlobSet>& snapshot_includes,
                                                           std::string_view label);

// Removes the snapshot file itself from the entries of the folder it was saved in, when it lies
// there; nothing when a path cannot be resolved or is not UTF-8.
void leave_out_own_file(const std::filesystem::path& folder_root, const std::filesystem::path& snapshot_path,
                        EntryMap& entries, bool case_sensitive);

// The recorded members of an archive entry, with the folders their paths imply, sorted by path.
std::vector<archive::ArchiveMember> recorded_members(const std::optional<SnapshotArchive>& archive);

}  // namespace quorvel::comparison::folder::snapshot
