#pragma once

#include <string>
#include <vector>

#include "face/cli/arguments/command.hpp"
#include "face/cli/outcome/command_outcome.hpp"
#include "face/cli/sync/operations.hpp"
#include "formats/domain/sync_records.hpp"

namespace quorvel::cli::sync {

// One --sync command from start to end: the folders checked and compared, the plan made and
// checked against the disk, then listed (--dry-run) or handed to the synchronization, one
// direction after the other. Never fails: a refusal is an outcome with status 2.
outcome::CommandOutcome sync_outcome(const arguments::SyncOptions& options);

// The two directions of a two-way run, and what it leaves as it is.
struct TwoWayPlan {
  Entries left_to_right;
  Entries right_to_left;
  std::vector<std::string> undecided;
  std::vector<std::string> changed_on_both_sides;
  std::vector<std::string> clashes;
  std::vector<std::string> moved;
};
TwoWayPlan two_way_plan(const std::vector<domain::FolderEntryDifference>& entries);

// What the synchronization is to find of a selected entry: the comparison's record of it.
domain::FolderSyncExpectation expectation_of(const domain::FolderEntryDifference& entry);

}  // namespace quorvel::cli::sync
