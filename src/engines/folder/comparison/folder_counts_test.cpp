/*
 * Checks, on small hand-made lists, how differences are counted, how folders learn what lies below
 * them and how a running comparison notes what it finds. The helpers build single differences and
 * wrap them in records whose key is their path, so that the tests can address a record by its
 * position. In the expected sums the four numbers of FolderContained are files, differing files,
 * left bytes and right bytes. One test runs whole comparisons on scratch folders and holds the
 * one-shot result against the kept one.
 */
#include "engines/folder/comparison/folder_counts.hpp"

#include <gtest/gtest.h>

#include "engines/folder/comparison/entry_points.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The type is looked up by its spelling and dereferenced at once, so a test must pass a spelling
// that exists.
domain::FolderEntryDifference entry(std::string path, std::string type, std::string kind = "file",
                                    std::optional<std::uint64_t> left_size = std::nullopt,
                                    std::optional<std::uint64_t> right_size = std::nullopt) {
  domain::FolderEntryDifference d;
  d.relative_path = std::move(path);
  d.difference_type = *domain::folder_difference_type_from_spelling(type);
  d.entry_type = domain::entry_kind_from_spelling(kind);
  // The left kind is set only along with a left size, so an entry given just a right size, such as
  // new/x below, has no left kind.
  if (left_size) d.left_entry_type = d.entry_type;
  d.left_size = left_size;
  d.right_size = right_size;
  return d;
}

// A move is two entries that name each other, one removed and one added. A folder names its peer
// in moved_folder_peer, a file in move_peer_path.
domain::FolderEntryDifference moved(std::string path, std::string type, std::string peer, bool folder = false) {
  auto d = entry(std::move(path), std::move(type), folder ? "directory" : "file");
  (folder ? d.moved_folder_peer : d.move_peer_path) = std::move(peer);
  return d;
}

// The key is the same text as the relative path; it is what ties an entry to the folders above it.
std::vector<EntryRecord> records_of(std::vector<domain::FolderEntryDifference> differences) {
  std::vector<EntryRecord> records;
  for (auto& d : differences) records.push_back(EntryRecord{d, d.relative_path, std::nullopt});
  return records;
}

// The pairs a/x with b/x and old with new give one move each, so moved is 2, while old/f and new/f
// add nothing because they went along with their folder. The type conflict counts as changed next
// to c, and n is the one entry left as added.
TEST(CountEntries, MovesCountOnceAndFilesInMovedFoldersNotAtAll) {
  domain::ComparisonSummary summary;
  count_entries(summary, std::vector{
                             moved("a/x", "removed", "b/x"),
                             moved("b/x", "added", "a/x"),
                             moved("old", "removed", "new", true),
                             moved("new", "added", "old", true),
                             moved("old/f", "removed", "new/f"),
                             moved("new/f", "added", "old/f"),
                             entry("t", "typeConflict"),
                             entry("u", "unverified"),
                             entry("c", "changed"),
                             entry("n", "added"),
                         });
  EXPECT_EQ(summary.moved, 2u);
  EXPECT_EQ(summary.changed, 2u);
  EXPECT_EQ(summary.added, 1u);
  EXPECT_EQ(summary.removed, 0u);
  // The unverified u is a warning and not a change, so it raises both warning counts by one.
  EXPECT_EQ(summary.warnings, 1u);
  EXPECT_EQ(summary.unverified_warnings, 1u);
}

TEST(FolderContents, ContainsChangesAndContainedCounts) {
  auto records = records_of({
      entry("a", "identical", "directory", 0, 0),
      entry("a/b", "identical", "directory", 0, 0),
      entry("a/b/c.txt", "changed", "file", 3, 4),
      entry("a/u.txt", "unverified", "file", 5, 5),
      entry("only", "identical", "directory", 0, 0),
      entry("only/u.txt", "unverified", "file", 1, 1),
      entry("empty", "identical", "directory", 0, 0),
      entry("new", "added", "directory"),
      entry("new/x", "added", "file", std::nullopt, 7),
      entry("tc", "typeConflict", "file", 0, 9),
  });
  // This makes tc a folder on the left and a file of 9 bytes on the right.
  records[9].difference.left_entry_type = domain::EntryKind::Directory;
  mark_folders_with_changes(records);
  add_what_folders_hold(records);
  EXPECT_EQ(domain::spelling(records[0].difference.difference_type), "containsChanges");
  EXPECT_EQ(records[0].difference.description, "Folder contains differences");
  EXPECT_EQ(domain::spelling(records[1].difference.difference_type), "containsChanges");
  // The unverified file in it does not turn this folder into "containsChanges", although it does
  // count as a differing file in the contained numbers below.
  EXPECT_EQ(domain::spelling(records[4].difference.difference_type), "identical");
  EXPECT_EQ(domain::spelling(records[7].difference.difference_type), "added");
  // Folder a adds up both levels: c.txt with 3 and 4 bytes and u.txt with 5 and 5 give 2 files, 2
  // differences, 8 left bytes and 9 right bytes.
  EXPECT_EQ(records[0].difference.contained, (domain::FolderContained{2, 2, 8, 9}));
  EXPECT_EQ(records[1].difference.contained, (domain::FolderContained{1, 1, 3, 4}));
  EXPECT_EQ(records[4].difference.contained, (domain::FolderContained{1, 1, 1, 1}));
  // A folder without files gets no value at all rather than four zeros.
  EXPECT_EQ(records[6].difference.contained, std::nullopt);
  EXPECT_EQ(records[7].difference.contained, (domain::FolderContained{1, 1, 0, 7}));
  EXPECT_EQ(records[9].difference.contained, std::nullopt);
}

TEST(FolderContents, FilesCarriedByAMovedFolderAreNoDifferenceBelowIt) {
  auto records = records_of({
      entry("top", "identical", "directory", 0, 0),
      moved("top/old", "removed", "top/new", true),
      entry("top/old/d", "removed", "directory"),
      moved("top/old/d/x", "removed", "top/new/d/x"),
  });
  // The helper sets no sizes for a move, so the 2 left bytes expected in each folder come from
  // here.
  records[3].difference.left_size = 2;
  add_what_folders_hold(records);
  // Seen from top, the moved file is a difference. Seen from top/old and top/old/d, which moved as
  // a whole, it is a file they hold but no difference, hence 1 and 0.
  EXPECT_EQ(records[0].difference.contained, (domain::FolderContained{1, 1, 2, 0}));
  EXPECT_EQ(records[1].difference.contained, (domain::FolderContained{1, 0, 2, 0}));
  EXPECT_EQ(records[2].difference.contained, (domain::FolderContained{1, 0, 2, 0}));
}

TEST(FolderContents, IdenticalFilesWithoutRecordsStillCount) {
  HeldFiles held;
  held.add("a/x", 1, 2);
  held.add("a/y", 3, 4);
  held.add("a/b/z", 5, 6);
  held.add("top", 9, 9);
  // Going back to a after top starts a second run for a folder already seen, and its numbers must
  // be added to those of the first run.
  held.add("a/w", 1, 1);
  auto records = records_of({
      entry("a", "identical", "directory", 0, 0),
      entry("a/b", "identical", "directory", 0, 0),
      entry("a/b/c", "changed", "file", 7, 8),
  });
  add_what_folders_hold(records, std::move(held).finish());
  // The held x, y, z and w and the recorded c make 5 files with 1 difference; the left bytes are 1
  // + 3 + 5 + 1 + 7 = 17 and the right bytes 2 + 4 + 6 + 1 + 8 = 21. The file top lies in no
  // folder and adds to neither sum.
  EXPECT_EQ(records[0].difference.contained, (domain::FolderContained{5, 1, 17, 21}));
  EXPECT_EQ(records[1].difference.contained, (domain::FolderContained{2, 1, 12, 14}));
}

// A one-shot comparison keeps no record for identical files; what it lists must not change.
TEST(CompareComplete, ListsWhatAKeptComparisonLists) {
  file_io::ScratchFolder left;
  file_io::ScratchFolder right;
  for (const auto* side : {&left, &right}) {
    side->write("same.txt", "same\n");
    side->write("a/same.txt", "same\n");
    side->write("a/b/same.txt", "same\n");
    side->write("a/b/c/same.txt", "same\n");
  }
  left.write("a/b/changed.txt", "one\n");
  right.write("a/b/changed.txt", "two\n");
  left.write("a/old-name.txt", "moved along\n");
  right.write("a/b/new-name.txt", "moved along\n");
  left.write("gone.txt", "gone\n");
  for (bool show_identical : {false, true}) {
    FolderCompareOptions options;
    options.show_identical = show_identical;
    const auto complete = compare_complete(left.path(), right.path(), options);
    const auto kept = compare(left.path(), right.path(), options);
    ASSERT_TRUE(complete.has_value());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(complete->differences, kept->differences);
    EXPECT_EQ(complete->summary, kept->summary);
    EXPECT_EQ(complete->identical, kept->identical);
    // The five are the four same.txt files and the folder a/b/c. The six listed either way are the
    // changed file, both ends of the move, gone.txt and the folders a and a/b; showing identical
    // entries adds the five.
    EXPECT_EQ(complete->identical, 5u);
    EXPECT_EQ(complete->differences.size(), show_identical ? 11u : 6u);
  }
}

// With a limit of 10, a counts for its 11 bytes and e for its one known size of 12. The 10 bytes
// of b are at the limit and not over it, c is not changed, and d has no known size.
TEST(CountOverContentLimit, ChangedFilesByTheirLargerSize) {
  FolderCompareOptions options;
  options.maximum_content_size = 10;
  EXPECT_EQ(count_over_content_limit(std::vector{entry("a", "changed", "file", 11, 1), entry("b", "changed", "file", 1, 10),
                                                 entry("c", "identical", "file", 20, 20), entry("d", "changed", "file"),
                                                 entry("e", "changed", "file", std::nullopt, 12)},
                                     options),
            2u);
}

TEST(ListedSummary, TopLevelEntriesAndWarnings) {
  domain::FolderComparisonResult result;
  result.differences = {moved("old", "removed", "new", true), moved("new", "added", "old", true),
                        moved("old/a", "removed", "new/a"),   entry("c", "changed"),
                        entry("u", "unverified"),             entry("pkg.zip!/m", "changed")};
  // The archive path is what marks the last entry as an archive member, which keeps it out of the
  // changed count.
  result.differences.back().archive_path = "pkg.zip";
  result.warnings = {"one", "two", "three"};
  const auto summary = listed_summary(result);
  EXPECT_EQ(summary.moved, 1u);
  EXPECT_EQ(summary.changed, 1u);
  // Three warnings of the result and the unverified u make 4; with one move and one change the
  // total is 6, so warnings are part of it.
  EXPECT_EQ(summary.warnings, 4u);
  EXPECT_EQ(summary.unverified_warnings, 4u);
  EXPECT_EQ(domain::counted_total(summary), 6u);
}

// The repeated note raises noted to 3 but replaces its own entry in the map. The folders a/b and a
// are marked by the first note, and a/d leads to a again, so two folders remain.
TEST(FolderProgress, NotingMarksAncestorsOnce) {
  FolderProgress progress(true);
  const EntryMap none;
  progress.note_difference("a/b/c", entry("a/b/c", "changed"), none, none);
  progress.note_difference("a/b/c", entry("a/b/c", "changed"), none, none);
  progress.note_difference("a/d", entry("a/d", "added"), none, none);
  EXPECT_EQ(progress.state.noted, 3u);
  EXPECT_EQ(progress.state.differences.size(), 2u);
  ASSERT_EQ(progress.state.folders_with_changes.size(), 2u);
  EXPECT_EQ(domain::spelling(progress.state.folders_with_changes.at("a/b").difference_type), "containsChanges");
}

}  // namespace
}  // namespace quorvel::comparison::folder
