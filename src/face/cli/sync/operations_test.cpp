/*
 * Covers the one-way selection, the operations made from it, the helpers for two-way plans and the
 * check of a plan against real folders. The selection tests share one sample list, whose entries
 * are reached by index, and pass the result of one_way straight to operations, as the two are
 * meant to be chained. The disk tests build a small left and right folder for each test and
 * compare whole messages, so a change of wording shows up here.
 */
#include "face/cli/sync/operations.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::cli::sync {
namespace {

using domain::EntryKind;
using domain::FolderDifferenceType;

// With a peer the entry becomes one half of a move; the other half has to name it back, or the
// pair is not recognized.
domain::FolderEntryDifference sync_entry(std::string path, FolderDifferenceType type,
                                         std::optional<std::string> peer = std::nullopt) {
  domain::FolderEntryDifference entry;
  entry.relative_path = std::move(path);
  entry.difference_type = type;
  entry.entry_type = EntryKind::File;
  entry.move_peer_path = std::move(peer);
  return entry;
}

std::vector<std::string> paths_of(const Entries& entries) {
  std::vector<std::string> paths;
  for (const auto* entry : entries) paths.push_back(entry->relative_path);
  return paths;
}

// Mixes a paired move, a folder with a file in it, an extra entry on the right, a kind conflict
// and three entries that are never selected: identical, unverified and inside an archive. Tests
// change entries by position, so add new ones with care.
std::vector<domain::FolderEntryDifference> sample_entries() {
  std::vector<domain::FolderEntryDifference> entries = {
      sync_entry("a.txt", FolderDifferenceType::Added, "b.txt"),  // the old place, only on the right
      sync_entry("b.txt", FolderDifferenceType::Removed, "a.txt"),
      sync_entry("c.txt", FolderDifferenceType::Changed),
      sync_entry("dir", FolderDifferenceType::Removed),
      sync_entry("dir/inner.txt", FolderDifferenceType::Removed),
      sync_entry("extra.txt", FolderDifferenceType::Added),
      sync_entry("kind", FolderDifferenceType::TypeConflict),
      sync_entry("same.txt", FolderDifferenceType::Identical),
      sync_entry("odd.txt", FolderDifferenceType::Unverified),
      sync_entry("pkg.zip!/m.txt", FolderDifferenceType::Changed),
  };
  entries[3].entry_type = EntryKind::Directory;
  entries.back().archive_path = "pkg.zip";
  return entries;
}

TEST(SyncOperations, OneWaySelection) {
  const auto entries = sample_entries();
  // extra.txt is only on the destination and stays out without mirror. a.txt is only there too,
  // but is kept as the old place of the move to b.txt.
  EXPECT_EQ(paths_of(one_way(entries, LEFT_TO_RIGHT, false)),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "dir", "dir/inner.txt", "kind"}));
  EXPECT_EQ(paths_of(one_way(entries, LEFT_TO_RIGHT, true)),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "dir", "dir/inner.txt", "extra.txt", "kind"}));
  // The roles swap: dir and its file are now the destination's own and drop out, extra.txt belongs
  // to the source, and b.txt stays as the old place of the move.
  EXPECT_EQ(paths_of(one_way(entries, RIGHT_TO_LEFT, false)),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "extra.txt", "kind"}));
}

TEST(SyncOperations, OperationsOfEachDirection) {
  const auto entries = sample_entries();
  // dir/inner.txt gets no operation because creating dir covers it, and the two halves of the move
  // become one line placed where b.txt, the source's half, stands in the list.
  EXPECT_EQ(operations(LEFT_TO_RIGHT, one_way(entries, LEFT_TO_RIGHT, true)),
            (std::vector<Operation>{{"move", "right", "a.txt -> b.txt"},
                                    {"update", "right", "c.txt"},
                                    {"create", "right", "dir"},
                                    {"delete", "right", "extra.txt"},
                                    {"replace", "right", "kind"}}));
  // The same pair now moves the other way, so the line comes from a.txt, the first entry.
  EXPECT_EQ(operations(RIGHT_TO_LEFT, one_way(entries, RIGHT_TO_LEFT, false)),
            (std::vector<Operation>{{"move", "left", "b.txt -> a.txt"},
                                    {"update", "left", "c.txt"},
                                    {"create", "left", "extra.txt"},
                                    {"replace", "left", "kind"}}));
}

TEST(SyncOperations, MovesOutOfASelectedFolderAndRepeats) {
  // A folder created on the left holding a moved file: the folder is created, the file moved into it.
  std::vector<domain::FolderEntryDifference> entries = {
      sync_entry("new", FolderDifferenceType::Removed),
      sync_entry("new/a.txt", FolderDifferenceType::Removed, "old.txt"),
      sync_entry("new/a.txt", FolderDifferenceType::Removed, "old.txt"),
      sync_entry("old.txt", FolderDifferenceType::Added, "new/a.txt"),
      sync_entry("x -> y", FolderDifferenceType::Removed, "w"),
      sync_entry("w", FolderDifferenceType::Added, "x -> y"),
  };
  entries[0].entry_type = EntryKind::Directory;
  // operations takes pointers, so entries must not grow after this.
  Entries all;
  for (const auto& entry : entries) all.push_back(&entry);
  // new/a.txt keeps its move although new is created, since old.txt lies outside it, and its
  // repeated entry adds nothing. In the last line the new name itself contains the join.
  EXPECT_EQ(operations(LEFT_TO_RIGHT, all),
            (std::vector<Operation>{{"create", "right", "new"},
                                    {"move", "right", "old.txt -> new/a.txt"},
                                    {"move", "right", "w -> x -> y"}}));
}

TEST(SyncOperations, TwoWayHelpers) {
  const auto entries = sample_entries();
  EXPECT_EQ(type_conflict_paths(entries), (std::unordered_set<std::string>{"kind"}));
  auto moved = sample_entries();
  // a.txt is part of a move too but has no folder above it, so only this deeper path contributes.
  moved[1].relative_path = "a/b/c.txt";
  EXPECT_EQ(moved_entry_folders(moved), (std::unordered_set<std::string>{"a", "a/b"}));
  domain::FolderEntryDifference timed = sync_entry("t", FolderDifferenceType::Changed);
  // Each case holds the left date, the right date and the expected side. They cover both sides of
  // the one-second limit, a date before 1970, text that is no number, a missing date, the largest
  // 128-bit value, and a number too long for 128 bits, which counts as unknown.
  const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>> cases = {
      {"1999999999", "1000000000", std::nullopt}, {"2000000000", "1000000000", "left"},
      {"1000000000", "2000000000", "right"},      {"-1000000000", "0", "right"},
      {"x", "0", std::nullopt},                   {std::nullopt, "0", std::nullopt},
      {"170141183460469231731687303715884105727", "0", "left"}, {"99999999999999999999999999999999999999999", "0", std::nullopt},
  };
  for (const auto& [left, right, expected] : cases) {
    timed.left_modified = left;
    timed.right_modified = right;
    EXPECT_EQ(newer_side(std::nullopt, timed), expected) << left.value_or("-") << " " << right.value_or("-");
  }
  // The dates left over from the last case decide nothing, so "right" can only come from the
  // earlier choice.
  EXPECT_EQ(newer_side("right", timed), "right");
}

// The left folder is empty; the right one holds README.md and a file named docs, which stands in
// the way of any path below docs/. Clashes can therefore only arise on the right.
class NameClashes : public ::testing::Test {
 protected:
  file_io::ScratchFolder scratch;
  std::filesystem::path left() const { return scratch / "L"; }
  std::filesystem::path right() const { return scratch / "R"; }
  void SetUp() override {
    std::filesystem::create_directories(scratch / "L");
    scratch.write("R/README.md", "r");
    scratch.write("R/docs", "a file where a folder is needed");
  }
};

TEST_F(NameClashes, BlockingFilesAndSpellingsAreRefused) {
  struct Case {
    const char* name;
    std::vector<Operation> operations;
    bool two_way;
    std::optional<std::string> message;
  };
  // The operations are only checked against the folders, never carried out, so the cases can share
  // one fixture. The pairs to compare are the two with a delete of README.md: a create of
  // Readme.md then passes, while a move to readme.md is still refused. A move that merely changes
  // its own file's spelling passes, because it takes the old spelling away. The last case shows
  // that a line feed in a name reaches the message as a visible symbol.
  const std::vector<Case> cases = {
      {"a create beside a kept spelling", {{"create", "right", "Readme.md"}}, false,
       "Readme.md differs only by letter case or Unicode form from an existing entry, which this synchronization keeps; "
       "--mirror replaces it"},
      {"the same two ways", {{"create", "right", "readme.MD"}}, true,
       "readme.MD differs only by letter case or Unicode form from an existing entry, which this synchronization keeps; "
       "an update one way with --mirror replaces it"},
      {"the other spelling deleted", {{"delete", "right", "README.md"}, {"create", "right", "Readme.md"}}, false,
       std::nullopt},
      {"a move beside an entry the plan deletes", {{"delete", "right", "README.md"}, {"move", "right", "x.md -> readme.md"}},
       false,
       "readme.md differs only by letter case or Unicode form from an existing entry, so the move to it cannot be made; "
       "rename or remove that entry first"},
      {"a move beside the entry it moves away", {{"move", "right", "README.md -> readme.md"}}, false, std::nullopt},
      {"a blocking file", {{"create", "right", "docs/a.txt"}}, false,
       "docs/a.txt cannot be made, as docs on the right: is a file, not a folder; rename or remove that file first"},
      {"the blocking file deleted", {{"delete", "right", "docs"}, {"create", "right", "docs/a.txt"}}, false, std::nullopt},
      {"the same name exactly", {{"create", "right", "README.md"}}, false, std::nullopt},
      {"the other side", {{"create", "left", "Readme.md"}, {"create", "left", "docs/a.txt"}}, false, std::nullopt},
      {"a line feed in the name, sanitized", {{"create", "right", "docs/new\nline"}}, false,
       "docs/new\xe2\x86\xb5line cannot be made, as docs on the right: is a file, not a folder; rename or remove that "
       "file first"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_taken_on_disk(c.operations, left(), right(), c.two_way), c.message) << c.name;
}

// Letter case is not the only difference that clashes: the file on disk spells the accented letter
// as a plain e followed by a combining accent, while the planned name uses the single precomposed
// character. Both fold to one name though their bytes differ.
TEST_F(NameClashes, UnicodeFormsClashToo) {
  scratch.write("R/cafe\xcc\x81.txt", "decomposed");
  EXPECT_EQ(name_taken_on_disk({{"create", "right", "caf\xc3\xa9.txt"}}, left(), right(), false),
            std::optional<std::string>("caf\xc3\xa9.txt differs only by letter case or Unicode form from an existing entry, "
                                       "which this synchronization keeps; --mirror replaces it"));
}

}  // namespace
}  // namespace quorvel::cli::sync
