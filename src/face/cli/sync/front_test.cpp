/*
 * Pins down how two_way_plan sorts folder differences and what expectation_of copies out of one
 * difference. The first test builds one list with an entry per situation, patches dates, kinds,
 * move peers and an archive path by index, and runs the plan once over the whole list. The plan's
 * two direction lists hold pointers into that list, so it has to outlive the plan; the other lists
 * are compared as plain paths.
 */
#include "face/cli/sync/front.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli::sync {
namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;

// Leaving out last stands for an entry with no record of an earlier sync, so its difference type
// or its dates have to decide.
domain::FolderEntryDifference two_way_entry(std::string path, FolderDifferenceType type,
                                            std::optional<domain::FolderLastSync> last = std::nullopt) {
  domain::FolderEntryDifference entry;
  entry.relative_path = std::move(path);
  entry.difference_type = type;
  entry.entry_type = EntryKind::File;
  entry.last_sync = std::move(last);
  return entry;
}

std::vector<std::string> plan_paths(const Entries& entries) {
  std::vector<std::string> paths;
  for (const auto* entry : entries) paths.push_back(entry->relative_path);
  return paths;
}

TEST(SyncTwoWayPlan, RecordStatesThenDatesDecide) {
  using L = domain::FolderLastSync;
  // The record gives the left state, then the right. "added-deleted-left" exists only on the
  // right, but the left deleted it and the right did not touch it, so the deletion goes left to
  // right. The indexes used below depend on this order.
  std::vector<domain::FolderEntryDifference> entries = {
      two_way_entry("added-new", FolderDifferenceType::Added),
      two_way_entry("added-deleted-left", FolderDifferenceType::Added, L{"deleted", "unchanged"}),
      two_way_entry("added-deleted-left-changed-right", FolderDifferenceType::Added, L{"deleted", "changed"}),
      two_way_entry("removed-new", FolderDifferenceType::Removed),
      two_way_entry("removed-deleted-right", FolderDifferenceType::Removed, L{"unchanged", "deleted"}),
      two_way_entry("removed-both", FolderDifferenceType::Removed, L{"changed", "deleted"}),
      two_way_entry("changed-right", FolderDifferenceType::Changed, L{"unchanged", "changed"}),
      two_way_entry("changed-left", FolderDifferenceType::Changed, L{"changed", "unchanged"}),
      two_way_entry("changed-both", FolderDifferenceType::Changed, L{"changed", "changed"}),
      two_way_entry("dates-close", FolderDifferenceType::Changed),
      two_way_entry("dates-left-newer", FolderDifferenceType::Changed),
      two_way_entry("dates-missing", FolderDifferenceType::Changed),
      two_way_entry("kind", FolderDifferenceType::TypeConflict),
      two_way_entry("kind/inner", FolderDifferenceType::Removed),
      two_way_entry("new-folder", FolderDifferenceType::Removed),
      two_way_entry("new-folder/moved.txt", FolderDifferenceType::Removed),
      two_way_entry("old.txt", FolderDifferenceType::Added),
      two_way_entry("pkg.zip!/m", FolderDifferenceType::Changed),
      two_way_entry("same", FolderDifferenceType::Identical),
  };
  // These are 999999999 nanoseconds apart, one short of a second, so neither side counts as newer.
  entries[9].left_modified = "1999999999";
  entries[9].right_modified = "1000000000";
  // Exactly one second apart is already enough for the left to win.
  entries[10].left_modified = "2000000000";
  entries[10].right_modified = "1000000000";
  entries[14].entry_type = EntryKind::Directory;
  entries[15].move_peer_path = "old.txt";
  entries[16].move_peer_path = "new-folder/moved.txt";
  // An entry inside an archive turns up in none of the lists checked below, like the identical
  // one.
  entries[17].archive_path = "pkg.zip";
  const TwoWayPlan plan = two_way_plan(entries);
  EXPECT_EQ(plan_paths(plan.left_to_right),
            (std::vector<std::string>{"added-deleted-left", "removed-new", "changed-left", "dates-left-newer"}));
  EXPECT_EQ(plan_paths(plan.right_to_left),
            (std::vector<std::string>{"added-new", "removed-deleted-right", "changed-right"}));
  EXPECT_EQ(plan.changed_on_both_sides,
            (std::vector<std::string>{"added-deleted-left-changed-right", "removed-both", "changed-both"}));
  EXPECT_EQ(plan.undecided, (std::vector<std::string>{"dates-close", "dates-missing"}));
  // The entry below the clashing path is reported as a clash too, although its own type is only
  // Removed.
  EXPECT_EQ(plan.clashes, (std::vector<std::string>{"kind", "kind/inner"}));
  EXPECT_EQ(plan.moved, (std::vector<std::string>{"new-folder/moved.txt", "old.txt"}));
}

TEST(SyncTwoWayPlan, ExpectationsCopyTheComparisonsRecord) {
  domain::FolderEntryDifference entry = two_way_entry("p", FolderDifferenceType::Changed);
  // Each of these is set for one side only, so swapping left and right while copying would break
  // the comparison; the unset ones have to arrive as nullopt.
  entry.left_relative_path = "P";
  entry.right_fingerprint = "rf";
  entry.left_version = "1-2-3-4";
  entry.right_hash = "ab";
  entry.move_peer_path = "q";
  const domain::FolderSyncExpectation expected{"p", "P", std::nullopt, std::nullopt, "rf", "1-2-3-4", std::nullopt,
                                               std::nullopt, "ab", "q"};
  EXPECT_EQ(expectation_of(entry), expected);
}

}  // namespace
}  // namespace quorvel::cli::sync
