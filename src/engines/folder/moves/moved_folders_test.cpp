/*
 * Checks folder naming on small hand-built lists of differences. Each test lists the folders, adds
 * file moves with moved(), runs the annotation in place and compares descriptions and both peer
 * fields. The two peers are checked separately because `move_peer_path` marks only the outermost
 * folders of an exact move, while descendants and depth matches get just `moved_folder_peer`.
 */
#include "engines/folder/moves/moved_folders.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engines/folder/moves/differences_test_support.hpp"

namespace quorvel::comparison::folder_moves {
namespace {

using Differences = std::vector<domain::FolderEntryDifference>;

domain::FolderEntryDifference folder(char sign, std::string path) { return entry(sign, std::move(path), 0, "directory"); }

// A removed file moved to `peer`, and the added file it became.
void moved(Differences& list, std::string from, std::string to) {
  // Both entries point at each other, but the folder search reads the peer of the removed one
  // only.
  auto removed = entry('-', from);
  removed.move_peer_path = to;
  removed.description = "Moved to " + to;
  auto added = entry('+', to);
  added.move_peer_path = from;
  added.description = "Moved from " + from;
  list.push_back(std::move(removed));
  list.push_back(std::move(added));
}

struct Named {
  std::string path;
  std::string description;
  std::optional<std::string> folder_peer;
  std::optional<std::string> move_peer;
};

void expect(const Differences& list, const std::vector<Named>& expected, const std::string& name) {
  for (const auto& e : expected) {
    const auto found = std::ranges::find(list, e.path, &domain::FolderEntryDifference::relative_path);
    // A failed ASSERT leaves this helper, not the test, so the remaining expected entries go
    // unchecked. Entries of the list that are not expected here are never looked at.
    ASSERT_NE(found, list.end()) << name << " " << e.path;
    EXPECT_EQ(found->description, e.description) << name << " " << e.path;
    EXPECT_EQ(found->moved_folder_peer, e.folder_peer) << name << " " << e.path;
    EXPECT_EQ(found->move_peer_path, e.move_peer) << name << " " << e.path;
  }
}

const std::string removed_text = "Exists only on the left";
const std::string added_text = "Exists only on the right";

TEST(MovedFolders, MovedWithItsSubfolder) {
  Differences list = {folder('-', "a"), folder('-', "a/s"), folder('+', "b"), folder('+', "b/a"), folder('+', "b/a/s")};
  moved(list, "a/x.txt", "b/a/x.txt");
  moved(list, "a/s/y.txt", "b/a/s/y.txt");
  annotate_moved_folders(list);
  // "a" and "b/a" each hold three entries, two of them files, so they pair. "b" is an added folder
  // too, but no file proposes it, and it keeps its text.
  expect(list,
         {{"a", "Moved to b/a", "b/a", "b/a"},
          {"b/a", "Moved from a", "a", "a"},
          {"a/s", "Moved to b/a/s", "b/a/s", {}},
          {"b/a/s", "Moved from a/s", "a/s", {}},
          {"b", added_text, {}, {}},
          {"a/x.txt", "Moved to b/a/x.txt", {}, "b/a/x.txt"}},
         "moved");
}

TEST(MovedFolders, Renames) {
  // "Old" and "old" differ only in case and still count as two separate paths.
  Differences list = {folder('-', "docs"), folder('+', "manual"), folder('-', "Old"), folder('+', "old")};
  moved(list, "docs/x", "manual/x");
  moved(list, "Old/y", "old/y");
  annotate_moved_folders(list);
  expect(list,
         {{"docs", "Renamed to manual", "manual", "manual"},
          {"manual", "Renamed from docs", "docs", "docs"},
          {"Old", "Renamed to old", "old", "old"},
          {"old", "Renamed from Old", "Old", "Old"}},
         "renamed");
}

TEST(MovedFolders, RenamedFolderWithRenamedSubfolderDescendantGetsMoveTexts) {
  Differences list = {folder('-', "p"), folder('-', "p/q"), folder('+', "r"), folder('+', "r/q")};
  moved(list, "p/q/f", "r/q/f");
  annotate_moved_folders(list);
  // "p/q" keeps its last name but its parent changes from "p" to "r", so it gets the move text
  // while "p" gets the rename text.
  expect(list, {{"p", "Renamed to r", "r", "r"}, {"p/q", "Moved to r/q", "r/q", {}}}, "descendant");
}

TEST(MovedFolders, NewNamesPairByDepthWithoutMovePeers) {
  Differences list = {folder('-', "a"), folder('+', "b")};
  // "b/y.txt" does not end in "/x.txt", so the exact rule refuses "a". Going up one level from
  // both peers gives "b" twice, which matches its two files.
  moved(list, "a/x.txt", "b/y.txt");
  moved(list, "a/z.txt", "b/w.txt");
  annotate_moved_folders(list);
  expect(list, {{"a", "Renamed to b", "b", {}}, {"b", "Renamed from a", "a", {}}}, "depth");
}

TEST(MovedFolders, Refusals) {
  struct Case {
    std::string name;
    Differences list;
  };
  std::vector<Case> cases;
  {
    Differences list = {folder('-', "a"), folder('+', "b")};
    moved(list, "a/x", "b/x");
    // A removed file without a peer refuses "a" under both rules.
    list.push_back(entry('-', "a/deleted"));
    cases.push_back({"a file deleted", list});
  }
  {
    Differences list = {folder('-', "a"), folder('=', "b")};
    moved(list, "a/x", "b/x");
    cases.push_back({"target exists on both sides", list});
  }
  {
    Differences list = {folder('-', "a"), folder('+', "b")};
    moved(list, "a/x", "b/x");
    // "b" now has two files, but only one supports it.
    list.push_back(entry('+', "b/extra"));
    cases.push_back({"one more file", list});
  }
  {
    // The file counts agree at 1; the entry counts, 1 against 2, make the difference.
    Differences list = {folder('-', "a"), folder('+', "b"), folder('+', "b/empty")};
    moved(list, "a/x", "b/x");
    cases.push_back({"one more empty folder", list});
  }
  {
    Differences list = {folder('-', "a"), folder('+', "b"), folder('+', "c")};
    moved(list, "a/x", "b/x");
    // The second file proposes "c" after the first proposed "b".
    moved(list, "a/y", "c/y");
    cases.push_back({"two targets", list});
  }
  {
    Differences list = {folder('-', "a")};
    moved(list, "a/x", "x");
    cases.push_back({"moved to the top", list});
  }
  {
    Differences list = {folder('-', "a"), folder('+', "b")};
    moved(list, "a/x", "b/x");
    // The links have no move peer, and anything but a directory counts as a file that must have
    // moved.
    list.push_back(entry('-', "a/link", 5, "symlink"));
    list.push_back(entry('+', "b/link", 5, "symlink"));
    cases.push_back({"a link below", list});
  }
  cases.push_back({"no entries", {}});
  for (auto& c : cases) {
    // The whole list is compared, so a refusal must leave every entry untouched.
    const Differences before = c.list;
    annotate_moved_folders(c.list);
    EXPECT_EQ(c.list, before) << c.name;
  }
}

TEST(MovedFolders, SubfolderFoundOnItsOwn) {
  Differences list = {folder('-', "a"), folder('-', "a/s"), folder('+', "b"), folder('+', "b/s")};
  moved(list, "a/s/x", "b/s/x");
  // This file refuses "a" but does not lie below "a/s", which therefore becomes an outermost pair
  // itself and gets a move peer.
  list.push_back(entry('-', "a/deleted"));
  annotate_moved_folders(list);
  expect(list, {{"a", removed_text, {}, {}}, {"a/s", "Moved to b/s", "b/s", "b/s"}}, "subfolder");
}

// Both folders qualify under the exact rule. "a/s" lies inside "a", so it is dropped from the
// outer pairs and comes back as a descendant without a move peer.
TEST(MovedFolders, NestedExactCandidatesAreNamedOnceAsDescendants) {
  Differences list = {folder('-', "a"), folder('-', "a/s"), folder('+', "b"), folder('+', "b/s")};
  moved(list, "a/s/x", "b/s/x");
  moved(list, "a/y", "b/y");
  annotate_moved_folders(list);
  expect(list, {{"a", "Renamed to b", "b", "b"}, {"a/s", "Moved to b/s", "b/s", {}}}, "nested");
}

TEST(MovedFolders, EmptySubfolderInsideAnOuterPairIsADescendant) {
  Differences list = {folder('-', "a"), folder('-', "a/e"), folder('+', "b"), folder('+', "b/e"), folder('-', "a/f")};
  moved(list, "a/x", "b/x");
  // "b/g" evens out "a/f", so both sides have three entries and the outer folders pair. "a/f" has
  // no counterpart "b/f" and stays merely removed.
  list.push_back(folder('+', "b/g"));
  annotate_moved_folders(list);
  expect(list, {{"a", "Renamed to b", "b", "b"}, {"a/e", "Moved to b/e", "b/e", {}}, {"a/f", removed_text, {}, {}}},
         "empty");
}

}  // namespace
}  // namespace quorvel::comparison::folder_moves
