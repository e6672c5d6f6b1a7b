#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/domain/folder_entry.hpp"

namespace quorvel::cli::sync {

inline constexpr std::string_view LEFT_TO_RIGHT = "leftToRight";
inline constexpr std::string_view RIGHT_TO_LEFT = "rightToLeft";
// Between the old and the new path of a move; a path holding it is split at the last one.
inline constexpr std::string_view MOVE_JOIN = " -> ";

// One planned change as the user sees it: "create", "update", "replace", "delete" or "move" on the
// side "right" or "left"; a move's path is the old and the new path joined by " -> ".
struct Operation {
  std::string action;
  std::string side;
  std::string path;
  friend bool operator==(const Operation&, const Operation&) = default;
};

using Entries = std::vector<const domain::FolderEntryDifference*>;

// The entries a one-way synchronization acts on, in comparison order: every difference outside
// archives, but without `mirror` not what only the destination has, unless it is the old place of
// a move.
Entries one_way(const std::vector<domain::FolderEntryDifference>& entries, std::string_view direction, bool mirror);

// The operations of one direction's entries, in their order; entries below a folder that has
// its own operation get none.
std::vector<Operation> operations(std::string_view direction, const Entries& entries);

// The message refusing a plan that would create or move an entry where a file blocks a folder it
// needs, or beside an entry whose name differs only by letter case or Unicode form; none when
// the plan can go ahead.
std::optional<std::string> name_taken_on_disk(const std::vector<Operation>& operations,
                                              const std::filesystem::path& left, const std::filesystem::path& right,
                                              bool two_way);

// Helpers of the two-way plan.
std::unordered_set<std::string> type_conflict_paths(const std::vector<domain::FolderEntryDifference>& entries);
std::unordered_set<std::string> moved_entry_folders(const std::vector<domain::FolderEntryDifference>& entries);
// "left" or "right" when the modification times lie a second or more apart; an earlier choice
// stands.
std::optional<std::string> newer_side(std::optional<std::string> earlier, const domain::FolderEntryDifference& entry);

// What the source side of an entry is, for a direction.
std::optional<domain::EntryKind> source_kind(std::string_view direction, const domain::FolderEntryDifference& entry);

}  // namespace quorvel::cli::sync
