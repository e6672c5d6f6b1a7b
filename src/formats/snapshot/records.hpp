#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/folder_snapshot_summary.hpp"

// A folder snapshot in memory: the records of a ".qvsnapshot" file, field for field, each optional
// key an optional value.

namespace quorvel::comparison::folder::snapshot {

inline constexpr std::string_view SCHEMA = "quorvel/folder-snapshot";
inline constexpr std::uint64_t VERSION = 1;
inline constexpr std::string_view HASH_ALGORITHM = "sha256";

// Limits a file must keep: the reader refuses what breaks one, the writer never writes it.
inline constexpr std::uint64_t FILE_SIZE_LIMIT = 268'435'456;  // "256 MB"
inline constexpr std::uint64_t ENTRY_LIMIT = 1'000'000;
inline constexpr std::uint64_t ARCHIVE_MEMBER_LIMIT = 100'000;
inline constexpr std::uint64_t SNAPSHOT_MEMBER_LIMIT = 1'000'000;
inline constexpr std::size_t PATH_BYTE_LIMIT = 4'096;
inline constexpr std::size_t PATH_COMPONENT_LIMIT = 256;
inline constexpr std::uint64_t MODE_LIMIT = 4'095;

// The scan options a snapshot was taken with.
struct SnapshotOptions {
  bool recursive = true;
  bool include_hidden = true;
  bool follow_symbolic_links = false;
  bool respect_gitignore = false;
  bool case_sensitive = true;
  bool compare_archive_contents = true;
  bool apply_patterns_inside_archives = false;
  std::vector<std::string> ignore_patterns;
  std::vector<std::string> include_patterns;

  friend bool operator==(const SnapshotOptions&, const SnapshotOptions&) = default;
};

// One recorded member of an archive.
struct SnapshotArchiveEntry {
  std::string path;
  std::string type;
  std::optional<std::uint64_t> size;
  std::optional<std::string> target;
  std::optional<std::string> sha256;
  bool encrypted = false;

  friend bool operator==(const SnapshotArchiveEntry&, const SnapshotArchiveEntry&) = default;
};

// How far an archive was read ("listed", "tooLarge", "tooManyEntries", "passwordRequired",
// "unreadable") and, when listed, its members. Copied whole where a second copy is needed.
struct SnapshotArchive {
  std::string state;
  std::vector<SnapshotArchiveEntry> entries;
  // Members the reader counted past the limits and did not keep (the file is then refused).
  std::uint64_t entries_not_kept = 0;

  friend bool operator==(const SnapshotArchive&, const SnapshotArchive&) = default;
};

// One recorded entry below the snapshot's root.
struct SnapshotEntry {
  std::string path;
  std::string type;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;
  std::optional<std::uint64_t> mode;
  std::optional<std::string> target;
  std::optional<std::string> sha256;
  std::optional<std::string> unhashed;
  std::optional<SnapshotArchive> archive;

  friend bool operator==(const SnapshotEntry&, const SnapshotEntry&) = default;
};

struct FolderSnapshotFile {
  std::string schema{SCHEMA};
  std::uint64_t version = VERSION;
  std::string created_at;
  std::string created_by;
  std::string root;
  std::string name;
  std::string hash_algorithm{HASH_ALGORITHM};
  std::optional<std::uint64_t> hash_limit;
  SnapshotOptions options;
  std::uint64_t entry_count = 0;
  std::vector<std::string> warnings;
  std::vector<SnapshotEntry> entries;
  // Entries the reader counted past the limit and did not keep (the file is then refused).
  std::uint64_t entries_not_kept = 0;

  friend bool operator==(const FolderSnapshotFile&, const FolderSnapshotFile&) = default;
};

// What the system shows of a snapshot without its entries. Never fails.
domain::FolderSnapshotSummary summary_of(const FolderSnapshotFile& file);

}  // namespace quorvel::comparison::folder::snapshot
