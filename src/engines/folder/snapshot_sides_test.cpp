/*
 * Exercises snapshot sides from loading to scanning, mostly with snapshots built in memory and
 * with scratch folders where the code touches the disk. Small builders make recorded entries and
 * wrap them in a snapshot, scanned runs them through scan_snapshot, and keys_of reduces the
 * resulting map to a list that can be compared. The last test joins the steps: it merges recorded
 * options and then scans a snapshot and a live folder together.
 */
#include "engines/folder/snapshot_sides.hpp"

#include <gtest/gtest.h>

#include "engines/folder/scan_both.hpp"
#include "formats/snapshot/writing.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder::snapshot {
namespace {

using Keys = std::vector<std::string>;

// Keys come in the map's own iteration order, so expected lists have to be written in that order.
Keys keys_of(const EntryMap& entries) {
  Keys all;
  for (const auto& [key, entry] : entries) all.push_back(key);
  return all;
}

// The result is dereferenced without a check, so pass only patterns that build. The false keeps
// letter case significant.
GlobSet globs(const std::vector<std::string>& patterns) { return *build_globs(patterns, false); }

// Files get a placeholder digest of 64 characters, the length of a SHA-256 in hex (256 bits at 4
// bits a digit), so they carry no unhashed note unless a test removes it. Other types get no
// digest.
SnapshotEntry recorded(std::string path, std::string type = "file") {
  SnapshotEntry entry;
  entry.path = std::move(path);
  entry.type = std::move(type);
  if (entry.type == "file") entry.sha256 = std::string(64, 'a');
  return entry;
}

FolderSnapshotFile snapshot_of(std::vector<SnapshotEntry> entries) {
  FolderSnapshotFile file;
  file.created_at = "2025-03-01T09:30:00Z";
  file.created_by = "Quorvel 1.8.1";
  file.root = "/r";
  file.name = "r";
  file.entries = std::move(entries);
  // Counted from the field, because the parameter has already been moved from.
  file.entry_count = file.entries.size();
  return file;
}

std::expected<ScannedSide, errors::AppError> scanned(const FolderSnapshotFile& file, const FolderCompareOptions& options,
                                                     const GlobSet& ignore, const GlobSet& include,
                                                     const std::vector<GlobSet>& snapshot_includes = {}) {
  // Never cancels and allows a million entries, so neither stop can affect tests that use this
  // helper. The snapshot path need not exist: scan_snapshot only copies it into the entries.
  const ScanContext context{options, ignore, include, [] { return false; }, 1'000'000, nullptr};
  return scan_snapshot(file, "/r/s.qvsnapshot", context, snapshot_includes, "Left");
}

TEST(SnapshotSides, IncludedPassesFoldersAndMatchesPathsOrNames) {
  const std::vector<GlobSet> sets;
  EXPECT_TRUE(included(sets, "anything", "file"));
  std::vector<GlobSet> one;
  one.push_back(globs({"a.txt"}));
  // The pattern has no folder part, so this passes by file name and not by whole path.
  EXPECT_TRUE(included(one, "docs/a.txt", "file"));
  EXPECT_FALSE(included(one, "docs/b.txt", "file"));
  EXPECT_TRUE(included(one, "docs", "directory"));
  // A path recorded in decomposed form matches a pattern written composed.
  std::vector<GlobSet> accented;
  // The bytes C3 A9 are the single letter U+00E9, while the path below spells it as a plain e
  // followed by CC 81, the combining accent U+0301.
  accented.push_back(globs({"caf\xC3\xA9.txt"}));
  EXPECT_TRUE(included(accented, "docs/cafe\xCC\x81.txt", "file"));
  // Every set must pass the entry.
  std::vector<GlobSet> two;
  two.push_back(globs({"*.txt"}));
  two.push_back(globs({"a*"}));
  // "x/a.txt" begins with x, so it meets "a*" only through its file name. "x/b.txt" meets "*.txt"
  // but not "a*", and one failing set is enough to reject it.
  EXPECT_TRUE(included(two, "x/a.txt", "file"));
  EXPECT_FALSE(included(two, "x/b.txt", "file"));
}

TEST(SnapshotSides, BuildsEntriesWithTheirNotes) {
  SnapshotEntry file = recorded("a.txt");
  file.size = 3;
  // One second and two nanoseconds after the epoch: 1 x 1,000,000,000 + 2 gives the expected
  // "1000000002".
  file.modified = "1970-01-01T00:00:01.000000002Z";
  file.mode = 0644;
  const Entry entry = snapshot_entry(file, "/x/s.qvsnapshot", 100);
  EXPECT_EQ(entry.kind, EntryKind::File);
  EXPECT_EQ(entry.size, 3u);
  EXPECT_EQ(entry.modified, "1000000002");
  EXPECT_EQ(entry.permissions, 0644u);
  EXPECT_EQ(entry.path, "/x/s.qvsnapshot");
  EXPECT_EQ(entry.recorded_hash, std::string(64, 'a'));
  EXPECT_FALSE(entry.identity);
  ASSERT_TRUE(entry.recorded);
  EXPECT_TRUE(entry.off_disk());
  // The record is present even though there is nothing to note, so readers need not test the
  // pointer first.
  EXPECT_FALSE(entry.recorded->unhashed_note);

  struct Case {
    std::optional<std::string> unhashed;
    std::optional<std::uint64_t> limit;
    std::string type;
    std::optional<std::string> note;
  };
  // In order: an unreadable file ignores the limit, a known limit is named with grouped digits, a
  // reason without a limit falls back to the general note, a file with no reason gets that same
  // note, and a directory gets none.
  const Case cases[] = {
      {"unreadable", 5, "file", "The file could not be read when the snapshot was taken, so its content was not compared"},
      {"overLimit", 1'048'576, "file",
       "The snapshot records no hash for files over 1,048,576 bytes, so this file's content was not compared"},
      {"overLimit", std::nullopt, "file", "The snapshot records no hash for this file, so its content was not compared"},
      {std::nullopt, 5, "file", "The snapshot records no hash for this file, so its content was not compared"},
      {std::nullopt, 5, "directory", std::nullopt},
  };
  for (const Case& c : cases) {
    SnapshotEntry unhashed = recorded("b", c.type);
    // The builder gave files a digest; the general note appears only once it is gone.
    unhashed.sha256.reset();
    unhashed.unhashed = c.unhashed;
    EXPECT_EQ(snapshot_entry(unhashed, "s.qvsnapshot", c.limit).recorded->unhashed_note, c.note);
  }
  SnapshotEntry old = recorded("c");
  // One second before the epoch: the entry is still built, but without a modification time.
  old.modified = "1969-12-31T23:59:59Z";
  EXPECT_FALSE(snapshot_entry(old, "s.qvsnapshot", std::nullopt).modified);
}

TEST(SnapshotSides, TakesRecordedEntriesUnderTheComparisonsOptions) {
  const FolderSnapshotFile file = snapshot_of({recorded("a", "directory"), recorded("a/x.txt"), recorded("a/y.md"),
                                               recorded(".hidden"), recorded("b.log"), recorded("node_modules", "directory"),
                                               recorded("node_modules/p.txt")});
  FolderCompareOptions options;
  const GlobSet none = globs({});
  // With default options and no patterns every recorded entry is kept, hidden and nested ones
  // included; the later scans are read against this list.
  auto side = scanned(file, options, none, none);
  ASSERT_TRUE(side) << side.error().describe();
  EXPECT_EQ(keys_of(side->entries), (Keys{".hidden", "a", "a/x.txt", "a/y.md", "b.log", "node_modules", "node_modules/p.txt"}));

  options.include_hidden = false;
  options.recursive = false;
  // Only "a" is left: "b.log" and "node_modules" are ignored by name and "node_modules/p.txt"
  // through its folder, ".hidden" and "a/y.md" fail "*.txt", and "a/x.txt" passes it but is nested
  // while recursion is off. Folders need not match the include pattern.
  side = scanned(file, options, globs({"node_modules", "*.log"}), globs({"*.txt"}));
  ASSERT_TRUE(side);
  EXPECT_EQ(keys_of(side->entries), (Keys{"a"}));

  options = {};
  std::vector<GlobSet> recorded_includes;
  recorded_includes.push_back(globs({"*.txt"}));
  // The comparison has no patterns of its own here, so the recorded set alone drops ".hidden",
  // "a/y.md" and "b.log". Both folders stay.
  side = scanned(file, options, none, none, recorded_includes);
  ASSERT_TRUE(side);
  EXPECT_EQ(keys_of(side->entries), (Keys{"a", "a/x.txt", "node_modules", "node_modules/p.txt"}));
}

TEST(SnapshotSides, ShowsRecordedWarningsUnderTheSideAndNamesCollisions) {
  FolderSnapshotFile file = snapshot_of({recorded("Read.me"), recorded("read.me")});
  // The first letter is lowered so that the text reads on after the label, giving "Left snapshot:
  // ..."; the empty warning is skipped and must not leave a bare label.
  file.warnings = {"Snapshot: a could not be read", ""};
  FolderCompareOptions options;
  options.case_sensitive = false;
  const GlobSet none = globs({});
  const auto side = scanned(file, options, none, none);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->warnings, (Keys{"Left snapshot: a could not be read",
                                  "Left contains paths that differ only by letter case or Unicode form; the comparison "
                                  "is ambiguous near read.me"}));
  // Both names fold to one key, and the entry recorded last is the one that remains.
  ASSERT_EQ(side->entries.size(), 1u);
  EXPECT_EQ(side->entries.begin()->second.relative_path, "read.me");
}

TEST(SnapshotSides, StopsOverTheLimitAndWhenCanceled) {
  const FolderSnapshotFile file = snapshot_of({recorded("a"), recorded("b"), recorded("c")});
  FolderCompareOptions options;
  const GlobSet none = globs({});
  // Three entries against a limit of 2, so the scan fails on "c", after "a" and "b" were accepted.
  const ScanContext small{options, none, none, [] { return false; }, 2, nullptr};
  const auto over = scan_snapshot(file, "s.qvsnapshot", small, {}, "Right");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), too_many_entries("Right", 2));
  // The limit of 10 cannot be reached with three entries, which leaves cancelling as the only
  // cause of failure. It is asked before each entry, so nothing is taken over.
  const ScanContext canceled{options, none, none, [] { return true; }, 10, nullptr};
  const auto stopped = scan_snapshot(file, "s.qvsnapshot", canceled, {}, "Right");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "Comparison canceled");
}

TEST(SnapshotSides, MergesTheOptionsTwoSnapshotsRecorded) {
  FolderSnapshotFile left = snapshot_of({});
  left.options.recursive = true;
  left.options.follow_symbolic_links = true;
  left.options.respect_gitignore = false;
  left.options.ignore_patterns = {".git", "build"};
  left.options.include_patterns = {"*.txt"};
  FolderSnapshotFile right = snapshot_of({});
  right.options.recursive = false;
  right.options.include_hidden = true;
  right.options.follow_symbolic_links = false;
  right.options.respect_gitignore = true;
  right.options.ignore_patterns = {"build", "dist"};
  // The include sets start empty; the merge below fills them in place, which is why sides is not
  // const.
  SnapshotSides sides{std::make_shared<const FolderSnapshotFile>(left), std::make_shared<const FolderSnapshotFile>(right), {}};
  FolderCompareOptions options;
  options.include_hidden = false;
  options.ignore_patterns = {".git"};
  const auto merged = merge_recorded_options(options, sides);
  ASSERT_TRUE(merged);
  EXPECT_FALSE(merged->recursive);
  // The caller's false holds although the right snapshot recorded hidden entries.
  EXPECT_FALSE(merged->include_hidden);
  // The left snapshot recorded true, so this shows that the right one decides.
  EXPECT_FALSE(merged->follow_symbolic_links);
  EXPECT_TRUE(merged->respect_gitignore);
  EXPECT_EQ(merged->ignore_patterns, (Keys{".git", "build", "dist"}));
  // Only the left snapshot has include patterns, and a side without them adds no set.
  ASSERT_EQ(sides.includes.size(), 1u);
  EXPECT_TRUE(sides.includes[0].matches("a.txt"));

  FolderSnapshotFile bad = snapshot_of({});
  // The bracket is never closed, so the glob cannot be built and the merge fails. The null left
  // side is passed over on the way there.
  bad.options.include_patterns = {"[unclosed"};
  SnapshotSides failing{nullptr, std::make_shared<const FolderSnapshotFile>(bad), {}};
  EXPECT_FALSE(merge_recorded_options(options, failing));
}

TEST(SnapshotSides, ImpliesTheFoldersOfRecordedMembers) {
  // Neither folder is recorded, and the members are listed out of path order, so both the added
  // folders and the sorting show in the result.
  SnapshotArchive archive{"listed", {{"a/d.txt", "file", 1, {}, {}, false}, {"a/b/c.txt", "file", 2, {}, {}, true}}, 0};
  const auto members = recorded_members(archive);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& member : members) seen.emplace_back(member.path, member.kind);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"a", "directory"}, {"a/b", "directory"}, {"a/b/c.txt", "file"}, {"a/d.txt", "file"}}));
  // Index 0 is the implied folder "a", which has no recorded size. Index 2 is "a/b/c.txt", whose
  // encrypted flag must survive the sorting.
  EXPECT_FALSE(members[0].size);
  EXPECT_TRUE(members[2].encrypted);
  EXPECT_TRUE(recorded_members(std::nullopt).empty());
}

TEST(SnapshotSides, LeavesOutTheSnapshotsOwnFile) {
  file_io::ScratchFolder folder;
  folder.write("sub/state.qvsnapshot", "{}");
  folder.write("sub/State.qvsnapshot.bak", "");
  file_io::ScratchFolder elsewhere;
  elsewhere.write("state.qvsnapshot", "{}");
  const auto entries_of = [&](bool case_sensitive) {
    EntryMap entries;
    for (const char* path : {"sub", "sub/state.qvsnapshot", "sub/State.qvsnapshot.bak"}) {
      Entry entry;
      entry.relative_path = path;
      entries.emplace(entry_key(path, case_sensitive), std::move(entry));
    }
    return entries;
  };
  EntryMap entries = entries_of(true);
  // Three calls that must remove nothing: the first resolves to "state.qvsnapshot", which is not a
  // key here since the entries lie under "sub"; the second names a file outside the root; the
  // third cannot be resolved because the file does not exist.
  leave_out_own_file(elsewhere.path(), elsewhere / "state.qvsnapshot", entries, true);
  leave_out_own_file(folder.path(), elsewhere / "state.qvsnapshot", entries, true);
  leave_out_own_file(folder.path(), folder / "missing.qvsnapshot", entries, true);
  EXPECT_EQ(entries.size(), 3u);
  // Removal is by exact key, so the backup beside the snapshot stays although its name starts with
  // almost the same text.
  leave_out_own_file(folder.path(), folder / "sub" / "state.qvsnapshot", entries, true);
  EXPECT_EQ(keys_of(entries), (Keys{"sub", "sub/State.qvsnapshot.bak"}));

  // Ignoring letter case, the key the scan made is found whatever the file's spelling.
  folder.write("Upper.qvsnapshot", "{}");
  EntryMap folded;
  Entry upper;
  upper.relative_path = "Upper.qvsnapshot";
  folded.emplace(entry_key("Upper.qvsnapshot", false), std::move(upper));
  leave_out_own_file(folder.path(), folder / "Upper.qvsnapshot", folded, false);
  EXPECT_TRUE(folded.empty());
}

TEST(SnapshotSides, ReadsOnlyExistingSnapshotFilesAndNamesTheSide) {
  file_io::ScratchFolder folder;
  // A folder with a snapshot's name must count as an ordinary folder side, so the result is a
  // success holding null.
  std::filesystem::create_directories(folder / "dir.qvsnapshot");
  // The upper-case ending is still taken for a snapshot name; otherwise the read below would give
  // null instead of an error. The content is valid JSON but an array.
  folder.write("damaged.QVSNAPSHOT", "[]");
  const auto as_folder = read_side(folder / "dir.qvsnapshot", "left");
  ASSERT_TRUE(as_folder);
  EXPECT_EQ(*as_folder, nullptr);
  const auto missing = read_side(folder / "gone.qvsnapshot", "left");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  const auto damaged = read_side(folder / "damaged.QVSNAPSHOT", "right");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().describe(), "The right snapshot: damaged.QVSNAPSHOT is not a Quorvel folder snapshot");

  const std::string valid = *compact_json(snapshot_of({recorded("a.txt")}));
  folder.write("good.qvsnapshot", valid);
  // One snapshot and one plain folder: the right side succeeds with a null pointer.
  const auto sides = read_sides(folder / "good.qvsnapshot", folder.path());
  ASSERT_TRUE(sides);
  ASSERT_TRUE(sides->left);
  EXPECT_EQ(sides->left->entries.size(), 1u);
  EXPECT_FALSE(sides->right);
  // The left side fails first.
  const auto both_bad = read_sides(folder / "damaged.QVSNAPSHOT", folder / "damaged.QVSNAPSHOT");
  ASSERT_FALSE(both_bad);
  EXPECT_TRUE(both_bad.error().describe().starts_with("The left snapshot: ")) << both_bad.error().describe();
}

TEST(SnapshotSides, OtherSidesKeepWhatRecordedIncludesAccept) {
  file_io::ScratchFolder live;
  live.write("docs/a.txt", "x");
  live.write("docs/b.md", "x");
  FolderSnapshotFile file = snapshot_of({recorded("docs", "directory"), recorded("docs/a.txt")});
  file.options.include_patterns = {"*.txt"};
  SnapshotSides sides{std::make_shared<const FolderSnapshotFile>(file), nullptr, {}};
  // Called for its effect on sides.includes; the merged options are dropped, and the scan below
  // runs with defaults.
  ASSERT_TRUE(merge_recorded_options({}, sides));
  const GlobSet none = globs({});
  std::atomic<std::uint64_t> progress{0};
  const auto both = scan_both("/r/s.qvsnapshot", live.path(), {}, none, none, [] { return false; }, progress, sides);
  ASSERT_TRUE(both) << both.error().describe();
  EXPECT_EQ(keys_of(both->left_entries), (Keys{"docs", "docs/a.txt"}));
  // "docs/b.md" exists on disk but is missing here: the include patterns recorded by the left
  // snapshot also filter the live side, so it is not reported as a file the snapshot lacks.
  EXPECT_EQ(keys_of(both->right_entries), (Keys{"docs", "docs/a.txt"}));
  // Five is more than the four entries kept, so progress is not a count of the entries that passed
  // the filters.
  EXPECT_EQ(progress.load(), 5u);
}

}  // namespace
}  // namespace quorvel::comparison::folder::snapshot
