#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value.hpp"

namespace quorvel::domain {

// A folder's modification time, kept so a synchronization can put it back.
struct FolderDate {
  std::string relative_path;
  std::int64_t seconds = 0;  // since the Unix epoch, negative before it
  std::uint32_t nanoseconds = 0;

  friend bool operator==(const FolderDate&, const FolderDate&) = default;
};

// What a synchronization expects to find of one selected entry, as the comparison recorded it;
// checked against the disk before anything is written. It has no JSON form.
struct FolderSyncExpectation {
  std::string relative_path;
  std::optional<std::string> left_relative_path;
  std::optional<std::string> right_relative_path;
  std::optional<std::string> left_fingerprint;
  std::optional<std::string> right_fingerprint;
  std::optional<std::string> left_version;
  std::optional<std::string> right_version;
  std::optional<std::string> left_hash;
  std::optional<std::string> right_hash;
  std::optional<std::string> move_peer_path;

  friend bool operator==(const FolderSyncExpectation&, const FolderSyncExpectation&) = default;
};

// What a synchronization did with one entry.
struct FolderSyncEntryResult {
  std::string relative_path;
  std::optional<std::string> source_relative_path;
  std::string action;
  std::string destination_path;
  std::optional<std::string> replaced_relative_path;
  std::optional<std::string> destination_fingerprint;
  std::optional<std::string> intended_fingerprint;
  std::vector<std::string> created_directories;
  std::optional<std::string> staging_relative_path;

  friend bool operator==(const FolderSyncEntryResult&, const FolderSyncEntryResult&) = default;
};

struct FolderSyncResult {
  std::string operation_id;
  std::string direction;
  std::vector<FolderSyncEntryResult> entries;
  std::uint64_t changed_entries = 0;
  std::vector<std::string> notes;

  friend bool operator==(const FolderSyncResult&, const FolderSyncResult&) = default;
};

// What copying one entry from one side to the other did.
struct FolderCopyResult {
  std::string relative_path;
  std::string from_side;
  std::uint64_t copied_entries = 0;
  bool overwritten = false;
  std::string operation_id;
  std::optional<std::string> backup_path;
  std::string destination_path;

  friend bool operator==(const FolderCopyResult&, const FolderCopyResult&) = default;
};

// The journal file of one synchronization or copy.
struct FolderOperationJournal {
  std::string operation_id;
  std::string kind;
  bool pending = false;
  std::string created_at;  // RFC 3339
  std::string left_root;
  std::string right_root;
  std::optional<FolderCopyResult> copy_result;
  std::optional<FolderSyncResult> sync_result;
  std::vector<FolderDate> folder_dates;

  friend bool operator==(const FolderOperationJournal&, const FolderOperationJournal&) = default;
};

value::Value to_value(const FolderDate& date);
value::Value to_value(const FolderSyncEntryResult& entry);
value::Value to_value(const FolderSyncResult& result);
value::Value to_value(const FolderCopyResult& result);
value::Value to_value(const FolderOperationJournal& journal);
// The journal file's text: pretty JSON with two-space indentation.
std::string journal_json(const FolderOperationJournal& journal);

}  // namespace quorvel::domain
