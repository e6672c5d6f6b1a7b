#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/domain/record_reading.hpp"
#include "base/value/value.hpp"

namespace quorvel::domain {

// How the two sides of one folder path compare. `ContainsChanges` marks an identical folder that
// holds differences.
enum class FolderDifferenceType : std::uint8_t {
  Identical,
  Changed,
  Added,
  Removed,
  TypeConflict,
  Unverified,
  Unreadable,
  ContainsChanges,
};

// What an entry is on disk or in an archive listing.
enum class EntryKind : std::uint8_t { File, Directory, Symlink, Other };

// The status word and the kind word as results, listings and reports write them ("typeConflict",
// "containsChanges"; "file", "directory", "symlink", "other").
std::string_view spelling(FolderDifferenceType type) noexcept;
std::string_view spelling(EntryKind kind) noexcept;
// Exact spellings only.
std::optional<FolderDifferenceType> folder_difference_type_from_spelling(std::string_view text) noexcept;
std::optional<EntryKind> entry_kind_from_spelling(std::string_view text) noexcept;

// How the members of two archives found at one folder path compare.
struct FolderArchiveContents {
  std::string state;
  bool same_contents = false;
  std::uint64_t entries = 0;
  std::uint64_t differences = 0;
  std::uint64_t listed = 0;
  std::optional<std::string> message;

  friend bool operator==(const FolderArchiveContents&, const FolderArchiveContents&) = default;
};

// What a folder entry holds: its files, how many differ, and the size on each side.
struct FolderContained {
  std::uint64_t files = 0;
  std::uint64_t differences = 0;
  std::uint64_t left_size = 0;
  std::uint64_t right_size = 0;

  friend bool operator==(const FolderContained&, const FolderContained&) = default;
};

// The closest-matching file on the other side, with its likeness in percent.
struct FolderSimilarPeer {
  std::string path;
  std::uint8_t similarity = 0;

  friend bool operator==(const FolderSimilarPeer&, const FolderSimilarPeer&) = default;
};

// Each side's state word relative to the last synchronization of the two folders.
struct FolderLastSync {
  std::string left;
  std::string right;

  friend bool operator==(const FolderLastSync&, const FolderLastSync&) = default;
};

// For a folder one side could not read (an unverified folder entry), which side that was.
enum class UnreadSide : std::uint8_t { Neither, Left, Right };

// One entry of a folder comparison.
struct FolderEntryDifference {
  std::string relative_path;
  std::optional<std::string> left_relative_path;
  std::optional<std::string> right_relative_path;
  FolderDifferenceType difference_type = FolderDifferenceType::Identical;
  // The right entry's kind, else the left one's; none (written as an empty text) without either.
  std::optional<EntryKind> entry_type;
  std::optional<EntryKind> left_entry_type;
  std::optional<EntryKind> right_entry_type;
  std::optional<std::uint64_t> left_size;
  std::optional<std::uint64_t> right_size;
  std::optional<std::string> left_modified;
  std::optional<std::string> right_modified;
  std::optional<std::string> left_hash;
  std::optional<std::string> right_hash;
  std::optional<std::string> left_target;
  std::optional<std::string> right_target;
  std::optional<std::string> left_fingerprint;
  std::optional<std::string> right_fingerprint;
  std::optional<std::string> left_version;
  std::optional<std::string> right_version;
  std::optional<std::string> move_peer_path;
  std::string description;
  std::optional<std::string> archive_path;
  std::optional<FolderArchiveContents> archive_contents;
  std::optional<FolderContained> contained;
  std::optional<FolderSimilarPeer> similar_peer;
  std::optional<std::string> moved_folder_peer;
  std::optional<FolderLastSync> last_sync;
  // Kept in memory only: neither written to JSON nor read back.
  UnreadSide unread_side = UnreadSide::Neither;

  friend bool operator==(const FolderEntryDifference&, const FolderEntryDifference&) = default;
};

value::Value to_value(const FolderEntryDifference& entry);
// Unknown keys are skipped; optional members may be missing or null. A status or kind word
// that is none of the spellings above fails the read.
Read<FolderEntryDifference> read_folder_entry(const value::Value& object);
// A "differences" array of entries; one malformed entry fails the whole list.
Read<std::vector<FolderEntryDifference>> read_folder_entries(const value::Value& differences);

}  // namespace quorvel::domain
