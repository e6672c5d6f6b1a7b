/*
 * Defines the parsed form of a command line: one struct for each kind of command, joined in the
 * variant Command, so a caller holds one of them and can choose by its type. Longer commands keep
 * their fields in an options struct that a grammar fills and the command struct wraps, while
 * Conflicts and SaveSnapshot hold theirs directly. The member defaults are what a command gets
 * when an option is left out. The defaulted comparisons go member by member, so two parsed
 * commands can be compared whole.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "face/cli/arguments/compare_options.hpp"
#include "face/cli/arguments/three_way.hpp"
#include "dispatch/request/folder_settings.hpp"

namespace quorvel::cli::arguments {

// The order matters: batch_options casts the position of the matched word to this type, so
// "junit", at position 2, becomes Junit.
enum class BatchFormat { Summary, Json, Junit, Sarif };

struct BatchOptions {
  std::string manifest;
  std::optional<std::string> report;
  BatchFormat format = BatchFormat::Summary;
  bool warnings_as_differences = false;
  friend bool operator==(const BatchOptions&, const BatchOptions&) = default;
};

struct MergeOptions {
  std::string base;
  std::string ours;
  std::string theirs;
  std::string output;
  std::optional<std::string> name;
  bool line_merge = false;
  friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};

struct Diff3Options {
  std::string mine;
  std::string older;
  std::string yours;
  // Labels are filled in the order given, so a single -L names mine and leaves the other two
  // empty.
  std::optional<std::string> mine_label;
  std::optional<std::string> older_label;
  std::optional<std::string> yours_label;
  bool show_older = true;
  bool line_merge = false;
  friend bool operator==(const Diff3Options&, const Diff3Options&) = default;
};

struct ApplyPatchOptions {
  // Empty when no count was given, which stays distinct from an explicit 0.
  std::optional<std::uint64_t> strip;
  std::string patch;
  std::string target;
  bool dry_run = false;
  bool reject = false;
  bool json = false;
  friend bool operator==(const ApplyPatchOptions&, const ApplyPatchOptions&) = default;
};

// The order must match the DIRECTIONS words in sync_options, whose position is cast to this type:
// "left" is 1, so Left.
enum class SyncDirection { Right, Left, Both };

struct SyncOptions {
  std::string left;
  std::string right;
  comparison::request::FolderSettings folder;
  // The sync grammar refuses a command without --to, so this default does not stand in for a
  // missing direction there.
  SyncDirection direction = SyncDirection::Right;
  bool mirror = false;
  bool dry_run = false;
  bool verify = false;
  bool json = false;
  friend bool operator==(const SyncOptions&, const SyncOptions&) = default;
};

struct Compare {
  CompareOptions options;
  friend bool operator==(const Compare&, const Compare&) = default;
};
// git's call for a path left unmerged: one path, shown as a notice.
struct UnmergedPath {
  std::string path;
  friend bool operator==(const UnmergedPath&, const UnmergedPath&) = default;
};
struct Batch {
  BatchOptions options;
  friend bool operator==(const Batch&, const Batch&) = default;
};
struct Merge {
  MergeOptions options;
  friend bool operator==(const Merge&, const Merge&) = default;
};
struct Diff3 {
  Diff3Options options;
  friend bool operator==(const Diff3&, const Diff3&) = default;
};
struct Conflicts {
  std::string path;
  bool json = false;
  friend bool operator==(const Conflicts&, const Conflicts&) = default;
};
struct ApplyPatch {
  ApplyPatchOptions options;
  friend bool operator==(const ApplyPatch&, const ApplyPatch&) = default;
};
struct SaveSnapshot {
  std::string folder;
  std::string output;
  comparison::request::FolderSettings folder_settings;
  bool json = false;
  friend bool operator==(const SaveSnapshot&, const SaveSnapshot&) = default;
};
struct Sync {
  SyncOptions options;
  friend bool operator==(const Sync&, const Sync&) = default;
};
struct ThreeWay {
  three_way::ThreeWayOptions options;
  friend bool operator==(const ThreeWay&, const ThreeWay&) = default;
};
struct IntegrationHelp {
  friend bool operator==(const IntegrationHelp&, const IntegrationHelp&) = default;
};
struct ListEncodings {
  friend bool operator==(const ListEncodings&, const ListEncodings&) = default;
};
struct Help {
  friend bool operator==(const Help&, const Help&) = default;
};
struct Version {
  friend bool operator==(const Version&, const Version&) = default;
};
using Command = std::variant<Compare, UnmergedPath, Batch, Merge, Diff3, Conflicts, ApplyPatch, SaveSnapshot, Sync,
                             ThreeWay, IntegrationHelp, ListEncodings, Help, Version>;

}  // namespace quorvel::cli::arguments
