#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/folder/archives.hpp"
#include "engines/folder/comparison/content_reading.hpp"
#include "engines/folder/entry.hpp"
#include "engines/folder/folder_compare_options.hpp"
#include "formats/domain/folder_snapshot_summary.hpp"
#include "formats/snapshot/records.hpp"
#include "base/app_group/write_atomically.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::folder {

// "1 more entry could not be read or was skipped", or the count's plural sentence.
std::string more_entries_skipped(std::uint64_t count);

}  // namespace quorvel::comparison::folder

namespace quorvel::comparison::folder::snapshot {

// Archives larger than this are recorded as "tooLarge" without being opened.
inline constexpr std::uint64_t LISTED_ARCHIVE_SIZE_LIMIT = 1'073'741'824;
// Problem sentences a snapshot keeps; the rest are counted in one closing sentence.
inline constexpr std::size_t WARNING_LIMIT = 1'000;

// How many archive members a snapshot records: of one archive, and of all together.
struct MemberLimits {
  std::uint64_t archive = ARCHIVE_MEMBER_LIMIT;
  std::uint64_t snapshot = SNAPSHOT_MEMBER_LIMIT;
};

// The recorded entries of a scanned folder, sorted by path, and the warnings: the scan's, then
// each file whose content could not be recorded.
struct TakenEntries {
  std::vector<SnapshotEntry> entries;
  std::vector<std::string> warnings;
};

// Hashes the files (those over the hash limit are not read) and lists the archives, in parallel on
// the shared pool, and records every scanned entry. Fails only when canceled.
std::expected<TakenEntries, errors::AppError> take_within(const EntryMap& scanned,
                                                          std::optional<std::uint64_t> hash_limit,
                                                          const archives::EntryFilter& filter,
                                                          std::vector<std::string> scan_warnings,
                                                          const CancelCheck& cancelled, MemberLimits limits = {});

// The folder's display name in a snapshot: the last component of its root, else the root.
std::string snapshot_name(const std::filesystem::path& root);

// How the saved bytes reach the target; tests put failures in its place.
using AtomicWrite = std::expected<void, errors::IoError> (*)(const std::filesystem::path&, std::string_view,
                                                            const app_group::TemporaryCover&);

// Scans the folder, records its entries and writes the snapshot to the target: atomically, or in
// place where the folder refuses a temporary file; 0644 whatever the umask. Nothing is written
// unless every check passed.
std::expected<domain::FolderSnapshotSaved, errors::AppError> save(const std::filesystem::path& folder,
                                                                  const std::filesystem::path& target,
                                                                  const FolderCompareOptions& options,
                                                                  AtomicWrite write = &app_group::write_atomically);

}  // namespace quorvel::comparison::folder::snapshot
