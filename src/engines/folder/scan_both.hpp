#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "engines/folder/scan.hpp"
#include "engines/folder/snapshot_sides.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// Both sides scanned and made ready for pairing.
struct ScannedSides {
  std::vector<std::string> warnings;
  EntryMap left_entries;
  EntryMap right_entries;
  // The first 20 left-out keys of both sides in byte order, and how many there are.
  std::vector<std::string> left_out_sample;
  std::uint64_t left_out_count = 0;
};

inline constexpr std::size_t left_out_sample_size = 20;
inline constexpr std::size_t archive_scan_stack_bytes = 67'108'864;  // 64 MiB

// One side: a snapshot's recorded entries, an archive file's members, or a folder scan; any side
// but a snapshot then keeps only what the include sets of the snapshot sides accept. Sets `stop`
// when it fails.
std::expected<ScannedSide, errors::AppError> scan_side(const ScanContext& context, const std::filesystem::path& root,
                                                       std::string_view label, std::atomic<bool>& stop,
                                                       std::optional<std::string_view> password = std::nullopt,
                                                       const snapshot::FolderSnapshotFile* recorded = nullptr,
                                                       const std::vector<GlobSet>& snapshot_includes = {});

// Scans both sides at once, one thread each; a failing side stops the other. An archive file given
// as a side loses its Mac metadata, and its single top folder when the other side lacks it.
std::expected<ScannedSides, errors::AppError> scan_both(const std::filesystem::path& left, const std::filesystem::path& right,
                                                        const FolderCompareOptions& options, const GlobSet& ignore,
                                                        const GlobSet& include, const std::function<bool()>& cancelled,
                                                        std::atomic<std::uint64_t>& progress,
                                                        const snapshot::SnapshotSides& snapshots = {},
                                                        const std::function<void(std::span<const std::string>)>& left_files_found = {});

// Leaves out the other side's entries below folders that one side could not read, with a note.
void leave_out_unreadable(EntryMap& other_entries, const std::vector<UnreadableFolder>& folders,
                          std::string_view side, std::vector<std::string>& warnings);

std::expected<std::pair<std::filesystem::path, std::filesystem::path>, errors::AppError> canonical_roots(
    const std::filesystem::path& left, const std::filesystem::path& right);

// The ancestor folder paths of a relative path, nearest first ("a/b/c": "a/b", "a").
std::vector<std::string> ancestor_paths(std::string_view path);

}  // namespace quorvel::comparison::folder
