/*
 * Tests the joining of three folder comparisons into one entry per path, the options those
 * comparisons run with, and the whole comparison of real folders. Most tests build listings by
 * hand from short rows and pass them to combine as base with left, base with right, and left with
 * right. In the first two the left side of a row is the base, so its left size is the base's size.
 * The last group writes small files into a scratch folder and runs compare on them, which also
 * covers links, refusals and cancelling.
 */
#include "engines/folder_three_way/comparison.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder_three_way {
namespace {

using domain::EntryKind;
using domain::FolderComparisonResult;
using domain::FolderDifferenceType;
using domain::FolderEntryDifference;
using Type = FolderDifferenceType;

// One row of a hand-made listing. The defaults let a test give only the leading fields it needs,
// in this order, so a new field belongs at the end or existing rows take on another meaning.
struct Made {
  std::string path;
  Type type = Type::Identical;
  EntryKind kind = EntryKind::File;
  // The size on the first folder of the pair being compared, which is the base in both base
  // comparisons; empty when the path is not on that side.
  std::optional<std::uint64_t> left_size = {};
  std::optional<std::uint64_t> right_size = {};
  // More than a text to show: tw_made reads its opening words to decide which side counts as
  // unread.
  std::string description = {};
  // The other end of a move: the new path on a Removed row, the old path on an Added row.
  std::optional<std::string> move_peer = {};
};

// Copies a row into the entry type that combine takes. Fields without a place in Made, such as the
// modification times and archive_path, keep their defaults, and tests that need them set them
// afterwards.
FolderEntryDifference tw_made(const Made& made) {
  FolderEntryDifference entry;
  entry.relative_path = made.path;
  entry.difference_type = made.type;
  entry.entry_type = made.kind;
  entry.left_size = made.left_size;
  entry.right_size = made.right_size;
  entry.description = made.description;
  entry.move_peer_path = made.move_peer;
  // As the folder comparison marks a folder one side could not read.
  if (made.description.starts_with("The left folder")) entry.unread_side = domain::UnreadSide::Left;
  if (made.description.starts_with("The right folder")) entry.unread_side = domain::UnreadSide::Right;
  return entry;
}

// Keeps the rows in the order given and does not sort them, so a test that expects sorted entries
// really checks combine.
FolderComparisonResult tw_listing(const std::vector<Made>& made, std::vector<std::string> warnings = {}) {
  FolderComparisonResult result;
  for (const Made& m : made) result.differences.push_back(tw_made(m));
  result.warnings = std::move(warnings);
  return result;
}

// The entry one comparison gives a path that is on both of its sides, or only on one.
std::optional<Made> tw_side(std::optional<Type> type) {
  // No type means that this comparison does not list the path at all, which is different from
  // listing it as Identical.
  if (!type) return std::nullopt;
  Made made{"f", *type, EntryKind::File, 1, 1};
  // An added path has no size on the first side and a removed path none on the second, so the
  // sizes agree with the type: Added gives (none, 1), Removed gives (1, none), the others (1, 1).
  if (*type == Type::Added) made.left_size.reset();
  if (*type == Type::Removed) made.right_size.reset();
  return made;
}

// One row of the decision table: a is the type from base with left, b from base with right, c from
// left with right. An empty one means that comparison does not list the path.
struct DecisionRow {
  std::optional<Type> a;
  std::optional<Type> b;
  std::optional<Type> c;
  ThreeWayStatus status;
  std::string description;
};

// Runs each row as a folder holding the single path "f", so the status depends only on the three
// types and on the sizes that follow from them.
TEST(ThreeWayCombine, FollowsTheDecisionTableRowByRow) {
  using enum ThreeWayStatus;
  // The third type has to fit the first two. With Changed on the left and Removed on the right,
  // the path is on the left only, so left with right says Removed and the outcome is a Conflict.
  // With Removed on the left and Identical on the right, it says Added and the outcome is
  // RemovedLeft. An Unverified or Unreadable type leads to Unverified in the rows that have one,
  // while TypeConflict counts as a change.
  const std::vector<DecisionRow> rows = {
      {Type::Unverified, Type::Identical, Type::Identical, Unverified, "Not compared"},
      {Type::Changed, Type::Unreadable, Type::Changed, Unverified, "Not compared"},
      {Type::Changed, Type::Changed, Type::Unverified, Unverified, "Changed on both sides; whether alike was not compared"},
      {Type::Changed, Type::Changed, std::nullopt, Unverified, "Changed on both sides; whether alike was not compared"},
      {Type::Changed, Type::TypeConflict, Type::Changed, Conflict, "Changed on both sides, differently"},
      {Type::Changed, Type::Changed, Type::Identical, ChangedBoth, "Changed alike on both sides"},
      {Type::Changed, Type::Identical, Type::Changed, ChangedLeft, "Changed on the left"},
      {Type::Identical, Type::Changed, Type::Changed, ChangedRight, "Changed on the right"},
      {Type::Identical, Type::Identical, Type::Identical, Unchanged, "Unchanged"},
      {Type::Changed, Type::Removed, Type::Removed, Conflict, "Changed on the left, removed on the right"},
      {Type::Identical, Type::Removed, Type::Removed, RemovedRight, "Removed on the right"},
      {Type::Unverified, Type::Removed, Type::Removed, Unverified, "Removed on the right; the left was not compared"},
      {Type::Removed, Type::Unverified, Type::Added, Unverified, "Removed on the left; the right was not compared"},
      {Type::Removed, Type::Identical, Type::Added, RemovedLeft, "Removed on the left"},
      {Type::Removed, Type::Changed, Type::Added, Conflict, "Removed on the left, changed on the right"},
      {Type::Removed, Type::Removed, std::nullopt, RemovedBoth, "Removed on both sides"},
      {Type::Added, Type::Added, Type::Unverified, Unverified, "Added on both sides; whether alike was not compared"},
      {Type::Added, Type::Added, Type::Changed, Conflict, "Added on both sides, differently"},
      {Type::Added, Type::Added, Type::Identical, AddedBoth, "Added alike on both sides"},
      {Type::Added, std::nullopt, Type::Removed, AddedLeft, "Added on the left"},
      {std::nullopt, Type::Added, Type::Added, AddedRight, "Added on the right"},
  };
  for (const DecisionRow& row : rows) {
    std::vector<Made> a, b, c;
    if (auto made = tw_side(row.a)) a.push_back(*made);
    if (auto made = tw_side(row.b)) b.push_back(*made);
    if (auto made = tw_side(row.c)) c.push_back(*made);
    // Kept in a variable because combine takes this listing by pointer. It is passed even when it
    // has no rows, which is not the same as passing nullptr: a path changed on both sides but
    // absent here is Unverified.
    const auto listing_c = tw_listing(c);
    const ThreeWayFolderResult result = combine(tw_listing(a), tw_listing(b), &listing_c);
    // Stops the test before entries[0] is read from an empty result; the row's description in the
    // message tells which row failed.
    ASSERT_EQ(result.entries.size(), 1u) << row.description;
    EXPECT_EQ(result.entries[0].status, row.status) << row.description;
    EXPECT_EQ(result.entries[0].description, row.description);
  }
}

// Checks which comparison each value comes from: the base size from the first side of a base
// comparison, the left values from the second side of base with left, the right values from the
// second side of base with right.
TEST(ThreeWayCombine, TakesSizesTimesAndTypesFromTheComparisons) {
  FolderEntryDifference a = tw_made({"f", Type::Changed, EntryKind::File, 3, 4});
  // The second side of base with left is the left folder, so this time must come out as
  // left_modified; the "200" below must come out as right_modified.
  a.right_modified = "100";
  FolderEntryDifference b = tw_made({"f", Type::Identical, EntryKind::File, 3, 3});
  b.right_modified = "200";
  FolderComparisonResult base_left, base_right;
  base_left.differences = {a};
  base_right.differences = {b};
  const auto left_right = tw_listing({{"f", Type::Changed, EntryKind::File, 4, 3}});
  // Copied by value, because the result that combine returns is gone at the end of this statement.
  const ThreeWayFolderEntry entry = combine(base_left, base_right, &left_right).entries.at(0);
  EXPECT_EQ(entry.base_size, 3u);
  EXPECT_EQ(entry.left_size, 4u);
  EXPECT_EQ(entry.right_size, 3u);
  EXPECT_EQ(entry.left_modified, "100");
  EXPECT_EQ(entry.right_modified, "200");
  EXPECT_EQ(entry.entry_type, "file");

  // Added on the right only: the base size from the right comparison's left side, which has none.
  const auto added = combine(tw_listing({}), tw_listing({{"n", Type::Added, EntryKind::Symlink, std::nullopt, 2}}),
                             &left_right);
  // Here left_right still lists "f", but neither base comparison does, so "n" is expected as the
  // first entry.
  const ThreeWayFolderEntry& right_only = added.entries.at(0);
  EXPECT_EQ(right_only.relative_path, "n");
  EXPECT_EQ(right_only.entry_type, "symlink");
  EXPECT_EQ(right_only.base_size, std::nullopt);
  EXPECT_EQ(right_only.left_size, std::nullopt);
  EXPECT_EQ(right_only.right_size, 2u);

  // No kind anywhere: a file.
  FolderEntryDifference kindless = tw_made({"k", Type::Identical});
  // tw_made fills in a kind from the row's default, so it has to be cleared to get an entry
  // without one.
  kindless.entry_type.reset();
  FolderComparisonResult only;
  only.differences = {kindless};
  EXPECT_EQ(combine(only, only, nullptr).entries.at(0).entry_type, "file");
  // A member of an archive.
  FolderEntryDifference member = tw_made({"z.zip/m", Type::Identical});
  member.archive_path = "z.zip";
  FolderComparisonResult members;
  members.differences = {member};
  // Only base with left lists the member, so the mark from a single comparison is enough.
  EXPECT_TRUE(combine(members, tw_listing({}), nullptr).entries.at(0).in_archive);
}

// A move shows up as two entries, one at the old path and one at the new, each naming the other.
// The side that moved the file decides whether the text says left or right.
TEST(ThreeWayCombine, NamesMovesOnEachSide) {
  // The left folder moved "a" to "b" and kept "x"; in the next listing the right folder kept "a"
  // and moved "x" to "y". Each base comparison therefore knows only one of the two moves.
  const auto base_left = tw_listing({{"a", Type::Removed, EntryKind::File, 1, std::nullopt, "", "b"},
                                     {"b", Type::Added, EntryKind::File, std::nullopt, 1, "", "a"},
                                     {"x", Type::Identical, EntryKind::File, 1, 1, ""}});
  const auto base_right = tw_listing({{"a", Type::Identical, EntryKind::File, 1, 1},
                                      {"x", Type::Removed, EntryKind::File, 1, std::nullopt, "", "y"},
                                      {"y", Type::Added, EntryKind::File, std::nullopt, 1, "", "x"}});
  const auto left_right = tw_listing({});
  const ThreeWayFolderResult result = combine(base_left, base_right, &left_right);
  // Four paths, "a", "b", "x" and "y", and each is listed once although "a" and "x" are in both
  // base comparisons.
  ASSERT_EQ(result.entries.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "Moved on the left to b"}, {"b", "Moved on the left from a"},
      {"x", "Moved on the right to y"}, {"y", "Moved on the right from x"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(result.entries[i].relative_path, expected[i].first);
    EXPECT_EQ(result.entries[i].description, expected[i].second);
  }
  // A move does not get a status of its own: the old path is RemovedLeft and the new path on the
  // other side AddedRight, with the peer kept beside it.
  EXPECT_EQ(result.entries[0].status, ThreeWayStatus::RemovedLeft);
  EXPECT_EQ(result.entries[0].move_peer_path, "b");
  EXPECT_EQ(result.entries[3].status, ThreeWayStatus::AddedRight);
  EXPECT_EQ(result.entries[3].move_peer_path, "x");
  // A move peer on a path of another status is not shown.
  const auto changed = tw_listing({{"m", Type::Changed, EntryKind::File, 1, 2, "", "n"}});
  const auto same = tw_listing({{"m", Type::Identical, EntryKind::File, 1, 1}});
  // The row for "m" names the peer "n", but its type is Changed, so both the description and
  // move_peer_path must leave the peer out.
  const ThreeWayFolderEntry entry = combine(changed, same, &left_right).entries.at(0);
  EXPECT_EQ(entry.description, "Changed on the left");
  EXPECT_EQ(entry.move_peer_path, std::nullopt);
}

// When a folder could not be read, what a comparison says about the paths below it proves nothing,
// so a path that not all comparisons could see must be Unverified instead of added or removed.
TEST(ThreeWayCombine, PathsBelowAFolderOneSideCouldNotRead) {
  // These openings make tw_made set unread_side. In a base comparison "left" stands for the base
  // folder; in left with right it stands for the left folder.
  const std::string unread_left = "The left folder could not be read, so its contents were not compared";
  const std::string unread_right = "The right folder could not be read, so its contents were not compared";
  // The base folder "d" could not be read (the left side of both base comparisons).
  const auto base_left = tw_listing({{"d", Type::Unverified, EntryKind::Directory, 0, 0, unread_left},
                                     {"d/x", Type::Added, EntryKind::File, std::nullopt, 5}});
  // "d/x" is Added in both base comparisons with sizes 5 and 6, so the decision table can settle
  // it although "d" was not read.
  const auto base_right = tw_listing({{"d", Type::Unverified, EntryKind::Directory, 0, 0, unread_left},
                                      {"d/x", Type::Added, EntryKind::File, std::nullopt, 6, "", "q"}});
  // The right folder "e" could not be read; a path only the left-right comparison lists.
  const auto left_right = tw_listing({{"d/x", Type::Changed, EntryKind::File, 5, 6},
                                      {"e", Type::Unverified, EntryKind::Directory, 0, 0, unread_right},
                                      {"e/only", Type::Removed, EntryKind::File, 7, std::nullopt},
                                      {"z", Type::Removed, EntryKind::File, 7, std::nullopt}});
  const ThreeWayFolderResult result = combine(base_left, base_right, &left_right);
  // The listings name five paths, but "e" and "z" are only in left with right and get no entry.
  // "e/only" is just as absent from the base comparisons, yet it is kept because it lies below the
  // unread folder "e".
  ASSERT_EQ(result.entries.size(), 3u);
  // Listed by both base comparisons: the decision table holds, and the conflict comes first.
  EXPECT_EQ(result.entries[0].relative_path, "d/x");
  EXPECT_EQ(result.entries[0].description, "Added on both sides, differently");
  EXPECT_EQ(result.entries[1].relative_path, "d");
  EXPECT_EQ(result.entries[1].status, ThreeWayStatus::Unverified);
  EXPECT_EQ(result.entries[1].description, "Not compared");
  EXPECT_EQ(result.entries[2].relative_path, "e/only");
  EXPECT_EQ(result.entries[2].status, ThreeWayStatus::Unverified);
  EXPECT_EQ(result.entries[2].description, "Inside a folder that could not be read on the right, so it was not compared");
  // Neither base comparison has this path, so the size 7 can only come from the first side of left
  // with right.
  EXPECT_EQ(result.entries[2].left_size, 7u);

  // Only one base comparison lists the path below the unread base folder.
  const auto left_only = tw_listing({{"d", Type::Unverified, EntryKind::Directory, 0, 0, unread_left},
                                     {"d/y", Type::Removed, EntryKind::File, 3, std::nullopt, "", "w"}});
  // Lists the unread folder but not "d/y", so only base with left says anything about that path.
  const auto right_only = tw_listing({{"d", Type::Unverified, EntryKind::Directory, 0, 0, unread_left}});
  const auto nothing = tw_listing({});
  const ThreeWayFolderResult below = combine(left_only, right_only, &nothing);
  ASSERT_EQ(below.entries.size(), 2u);
  // The unread side is the first of a base comparison, so the text has to say "in the base", not
  // "on the left".
  EXPECT_EQ(below.entries[1].description,
            "Inside a folder that could not be read in the base, so it was not compared");
  // The row names the peer "w", but a path that was not compared must not be shown as moved.
  EXPECT_EQ(below.entries[1].move_peer_path, std::nullopt);
  // The unread folder "d" is counted along with "d/y", so an unverified directory does add to the
  // summary.
  EXPECT_EQ(below.summary.unverified, 2u);
  EXPECT_EQ(below.summary.total, 2u);
}

// Covers three rules at once: a folder with a change below it becomes ContainsChanges, conflicts
// are listed before the other entries, which follow by path, and some folders are left out of the
// counts.
TEST(ThreeWayCombine, FoldersWithChangesBelowOrderAndCounts) {
  // Only "a/y" differs below "a", which is enough to mark "a". "a0" begins with the same letter
  // but is not inside "a", and "q" has nothing below it, so both stay Unchanged.
  const auto base_left = tw_listing({{"a", Type::Identical, EntryKind::Directory},
                                     {"a/x", Type::Identical},
                                     {"a/y", Type::Changed, EntryKind::File, 1, 2},
                                     {"a0", Type::Identical},
                                     {"b", Type::Changed, EntryKind::File, 1, 2},
                                     {"q", Type::Identical, EntryKind::Directory},
                                     {"n", Type::Added, EntryKind::Directory, std::nullopt, 0}});
  const auto base_right = tw_listing({{"a", Type::Identical, EntryKind::Directory},
                                      {"a/x", Type::Identical},
                                      {"a/y", Type::Identical},
                                      {"a0", Type::Identical},
                                      {"b", Type::Changed, EntryKind::File, 1, 3},
                                      {"q", Type::Identical, EntryKind::Directory}});
  // "b" has size 1 in the base, 2 on the left and 3 on the right, so both sides changed it
  // differently. The other paths need no row here, as the two base comparisons settle them.
  const auto left_right = tw_listing({{"b", Type::Changed, EntryKind::File, 2, 3}});
  const ThreeWayFolderResult result = combine(base_left, base_right, &left_right);
  std::vector<std::string> order;
  for (const auto& entry : result.entries) order.push_back(entry.relative_path);
  // "b" leads as the only conflict; the rest are in path order, where "/" comes before "0" and so
  // keeps the contents of "a" ahead of "a0".
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "a/x", "a/y", "a0", "n", "q"}));
  EXPECT_EQ(result.entries[1].status, ThreeWayStatus::ContainsChanges);
  EXPECT_EQ(result.entries[1].description, "Entries inside changed");
  EXPECT_EQ(result.entries[6].status, ThreeWayStatus::Unchanged);
  // The conflict is "b", the left change "a/y" and the left addition the folder "n", which gives a
  // total of 3. The two unchanged are the files "a/x" and "a0"; the folders "a" and "q" are not
  // counted, and unchanged entries are not in the total. The whole summary is compared, so the
  // counters not set here must keep their defaults.
  ThreeWayFolderSummary expected;
  expected.conflicts = 1;
  expected.changed_left = 1;
  expected.added_left = 1;
  expected.unchanged = 2;
  expected.total = 3;
  EXPECT_EQ(result.summary, expected);
}

// One listing serves as all three comparisons. The files "d/f" and "g" count as unchanged, the
// folder "d" does not, and the total stays 0.
TEST(ThreeWayCombine, IdenticalFoldersCountNothing) {
  const auto same = tw_listing({{"d", Type::Identical, EntryKind::Directory}, {"d/f", Type::Identical}, {"g", Type::Identical}});
  const ThreeWayFolderResult result = combine(same, same, &same);
  EXPECT_EQ(result.summary.total, 0u);
  EXPECT_EQ(result.summary.conflicts, 0u);
  EXPECT_EQ(result.summary.unchanged, 2u);
}

// Repeats are dropped within one pair only: "w1" comes twice from base with left and is shown
// once, but it is shown again for base with right because the prefix differs. Each pair's warnings
// are sorted, and the pairs keep a fixed order.
TEST(ThreeWayCombine, WarningsNamedByPairSortedAndOncePerPair) {
  const auto base_left = tw_listing({}, {"w2", "w1", "w1"});
  const auto base_right = tw_listing({}, {"w1"});
  const auto left_right = tw_listing({}, {"w0"});
  EXPECT_EQ(combine(base_left, base_right, &left_right).warnings,
            (std::vector<std::string>{"base and left: w1", "base and left: w2", "base and right: w1",
                                      "left and right: w0"}));
}

// Passing nullptr says that left and right are one folder, so a path changed or added on both
// sides is alike. An existing listing that lacks the path would make it Unverified instead, as the
// decision table shows.
TEST(ThreeWayCombine, WithoutTheLeftRightComparisonBothSidesAreAlike) {
  const auto changed = tw_listing({{"f", Type::Changed, EntryKind::File, 1, 2}, {"n", Type::Added, EntryKind::File, std::nullopt, 1}});
  const ThreeWayFolderResult result = combine(changed, changed, nullptr);
  ASSERT_EQ(result.entries.size(), 2u);
  EXPECT_EQ(result.entries[0].status, ThreeWayStatus::ChangedBoth);
  EXPECT_EQ(result.entries[1].status, ThreeWayStatus::AddedBoth);
  EXPECT_TRUE(result.warnings.empty());
}

// Sets options that narrow or page the listing, together with two that affect the comparison
// itself, and checks that only the latter survive. The join needs the full listing: without the
// Identical row of one side, a change on the other could not be told from a path that is missing
// there.
TEST(ThreeWayListingOptions, ListEverythingAndKeepTheRest) {
  folder::FolderCompareOptions options;
  options.show_identical = false;
  options.search = "x";
  options.status_filters = {"changed"};
  options.offset = 5;
  options.limit = 3;
  options.min_size = 1;
  options.max_size = 2;
  options.modified_after = 3;
  options.modified_before = 4;
  options.modified_within_days = 5;
  options.filter_side = "left";
  options.newer_side = "left";
  options.change_kind = "moved";
  options.reuse_scan = true;
  // This and the ignore patterns below are the two settings expected to be carried over unchanged.
  options.compare_hash = true;
  options.ignore_patterns = {"*.o"};
  const folder::FolderCompareOptions listed = listing_everything(options);
  folder::FolderCompareOptions expected;
  expected.show_identical = true;
  expected.search = "";
  // The largest limit, so that no listing is cut short and a path dropped from one comparison
  // mistaken for one that is not there.
  expected.limit = UINT64_MAX;
  expected.filter_side = "";
  expected.compare_hash = true;
  expected.ignore_patterns = {"*.o"};
  // Compares the whole options object, so a setting that listing_everything forgets to reset fails
  // the test as soon as it is given a value above.
  EXPECT_EQ(listed, expected);
}

// Gives each test fresh base, left and right folders on disk, with one file that only the left
// folder changed.
class ThreeWayCompareFolders : public testing::Test {
 protected:
  // Has to stay ahead of the three paths, since members are initialized in the order they are
  // declared and the paths are built from it.
  file_io::ScratchFolder scratch;
  std::filesystem::path base = scratch / "base";
  std::filesystem::path left = scratch / "left";
  std::filesystem::path right = scratch / "right";
  // The three texts are all four bytes long, so the sizes alone cannot show that the left file
  // changed.
  void SetUp() override {
    scratch.write("base/f.txt", "one\n");
    scratch.write("left/f.txt", "two\n");
    scratch.write("right/f.txt", "one\n");
  }
  // Returns the error text, or "compared" when there was no error, so a refusal that fails to come
  // shows up as a plain text mismatch.
  std::string refusal(const std::filesystem::path& b, const std::filesystem::path& l, const std::filesystem::path& r,
                      const Cancel& cancel = [] { return false; }) {
    const auto result = compare(b, l, r, {}, cancel);
    return result ? std::string("compared") : result.error().describe();
  }
};

TEST_F(ThreeWayCompareFolders, FindsTheLeftChange) {
  const auto result = compare(base, left, right, {}, [] { return false; });
  ASSERT_TRUE(result) << result.error().describe();
  ASSERT_EQ(result->entries.size(), 1u);
  EXPECT_EQ(result->entries[0].status, ThreeWayStatus::ChangedLeft);
  EXPECT_EQ(result->entries[0].left_size, 4u);
}

// Each refusal names the side at fault. Where two sides are wrong at once, the expected text shows
// which one is checked first.
TEST_F(ThreeWayCompareFolders, RefusesWhatIsNoFolderInTheOrderOfTheSides) {
  // The target is never created, so the link exists but leads nowhere, which has its own message.
  std::filesystem::create_symlink(scratch / "nowhere", scratch / "dangling");
  EXPECT_EQ(refusal(base, left, scratch / "dangling"),
            "The right folder " + (scratch / "dangling").string() + " is a link that leads nowhere or back to itself");
  // The base is a file and the left folder is missing; the base is the one reported.
  EXPECT_EQ(refusal(scratch / "base/f.txt", scratch / "missing", right),
            "The base folder " + (scratch / "base/f.txt").string() + " is not a folder that can be read");
  EXPECT_EQ(refusal(base, scratch / "missing", right),
            "The left folder " + (scratch / "missing").string() + " is not a folder that can be read");
  // The link has another path but leads to the base, so the folders must be recognized as one by
  // what they are and not by how they are written.
  std::filesystem::create_directory_symlink(base, scratch / "base-link");
  EXPECT_EQ(refusal(base, left, scratch / "base-link"),
            "The base folder is the right folder itself; choose the folder both folders started from");
  // With one folder given three times, the left is reported before the right.
  EXPECT_EQ(refusal(base, base, base),
            "The base folder is the left folder itself; choose the folder both folders started from");
}

TEST_F(ThreeWayCompareFolders, CancelledBeforeTheFirstComparison) {
  int asked = 0;
  // The callback says yes the first time it is asked, and the count of 1 shows that it is not
  // asked again after that.
  EXPECT_EQ(refusal(base, left, right, [&] { return ++asked > 0; }), "Comparison canceled");
  EXPECT_EQ(asked, 1);
}

// Left and right may be one folder, unlike the base and a side. The loop gives the right folder
// once by the same path and once through a link, and both must lead to the same result.
TEST_F(ThreeWayCompareFolders, OneFolderAsLeftAndRightIsComparedOnce) {
  std::filesystem::create_directory_symlink(left, scratch / "left-link");
  for (const auto& other : {left, scratch / "left-link"}) {
    const auto result = compare(base, left, other, {}, [] { return false; });
    ASSERT_TRUE(result) << result.error().describe();
    ASSERT_EQ(result->entries.size(), 1u);
    // The base holds "one" and the shared folder "two", so both sides changed, and necessarily
    // alike.
    EXPECT_EQ(result->entries[0].status, ThreeWayStatus::ChangedBoth);
    EXPECT_EQ(result->entries[0].description, "Changed alike on both sides");
  }
}

}  // namespace
}  // namespace quorvel::comparison::folder_three_way
