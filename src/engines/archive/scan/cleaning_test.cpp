/*
 * Checks the cleaning steps on small tables that are written as paths with a folder flag. Every
 * file gets the same digest and size, because these steps go by paths and kinds and do not look at
 * content. The cases cover folders implied by one side, Mac companion files with their folders,
 * the choice of a single top folder, and the unwrapping with its warning and its map of old paths.
 */
#include "engines/archive/scan/cleaning.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::archive {
namespace {

EntryTable clean_table(std::initializer_list<std::pair<std::string, bool>> members) {
  EntryTable out;
  for (const auto& [path, folder] : members) out.emplace(path, folder ? directory_entry() : file_entry("d", 1));
  return out;
}

// Gives the paths in table order, so a comparison with a list checks the order as well.
std::vector<std::string> clean_paths(const EntryTable& entries) {
  std::vector<std::string> out;
  for (const auto& item : entries) out.push_back(item.first);
  return out;
}

using CleanPaths = std::vector<std::string>;

TEST(AddImpliedFolders, FoldersTheOtherSideListsAreAdded) {
  EntryTable left = clean_table({{"docs/a.txt", false}});
  EntryTable right = clean_table({{"docs", true}, {"docs/a.txt", false}});
  // Run in both directions, the step gives the left side its missing docs and finds nothing to add
  // on the right.
  add_implied_folders(left, right);
  add_implied_folders(right, left);
  EXPECT_EQ(clean_paths(left), (CleanPaths{"docs", "docs/a.txt"}));
  EXPECT_EQ(left.at("docs").kind, "directory");
  EntryTable file_there = clean_table({{"docs", false}});
  EntryTable below = clean_table({{"docs/a.txt", false}});
  add_implied_folders(below, file_there);
  // The other side has docs as a file, yet here it becomes a folder, because a member lies below
  // it.
  EXPECT_EQ(below.at("docs").kind, "directory");
  // The name docsx begins with docs but is not below it, so no folder is implied.
  EntryTable prefix_only = clean_table({{"docsx/a", false}});
  add_implied_folders(prefix_only, file_there);
  EXPECT_EQ(clean_paths(prefix_only), (CleanPaths{"docsx/a"}));
}

TEST(MacMetadata, CompanionsAndEmptiedFolders) {
  struct Case {
    std::vector<std::pair<std::string, bool>> pairs;
    std::vector<std::string> left_out;
  };
  // Each case lists the members and then the paths expected to be left out. The cases cover letter
  // case, a longer folder name, a companion without its file, a Mac folder that still holds notes,
  // the names ._ and ._., and nested folders that are emptied from the inside out.
  const Case cases[] = {
      {{{"__MACOSX", true}, {"__MACOSX/._a.txt", false}, {"a.txt", false}}, {"__MACOSX", "__MACOSX/._a.txt"}},
      {{{"__macosx/", true}, {"__macosx/._a.txt", false}, {"a.txt", false}}, {"__macosx", "__macosx/._a.txt"}},
      {{{"__MACOSXX", true}, {"__MACOSXX/._a.txt", false}, {"a.txt", false}}, {}},
      {{{"__MACOSX", true}, {"__MACOSX/._a.txt", false}}, {}},
      {{{"__MACOSX", true}, {"__MACOSX/notes", false}, {"__MACOSX/._a", false}, {"a", false}}, {"__MACOSX/._a"}},
      {{{"src/._main.c", false}, {"src/main.c", false}, {"._", false}, {"._gone", false}}, {"src/._main.c"}},
      {{{"._.", false}, {"a/._.", false}, {"a", true}, {"b/._.", false}}, {"._.", "a/._."}},
      {{{"__MACOSX", true}, {"__MACOSX/d", true}, {"__MACOSX/d/._x", false}, {"d/x", false}, {"__MACOSX/._d", false}, {"d", true}},
       {"__MACOSX", "__MACOSX/d", "__MACOSX/d/._x", "__MACOSX/._d"}},
  };
  for (const Case& c : cases) {
    const auto found = mac_metadata(c.pairs);
    // The result is an unordered set, so both lists are sorted before they are compared.
    std::vector<std::string> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected = c.left_out;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << c.pairs.front().first;
    // The rule is idempotent: what stays holds no further metadata.
    std::vector<std::pair<std::string, bool>> kept;
    for (const auto& pair : c.pairs) {
      std::string trimmed = pair.first;
      while (trimmed.ends_with('/')) trimmed.pop_back();
      // Results carry no trailing slash, so __macosx/ has to be trimmed before it can be found
      // among them.
      if (!found.contains(trimmed)) kept.push_back(pair);
    }
    EXPECT_TRUE(mac_metadata(kept).empty());
  }
}

TEST(SingleFolder, WhenEachSideIsUnwrapped) {
  const EntryTable v10 = clean_table({{"pkg-1.0", true}, {"pkg-1.0/a", false}});
  // Here the top folder is not listed and follows from the path of its member alone, which is
  // enough for it to be chosen.
  const EntryTable v11 = clean_table({{"pkg-1.1/a", false}});
  EXPECT_EQ(single_folder(v10, v11), "pkg-1.0");
  EXPECT_EQ(single_folder(v11, v10), "pkg-1.1");
  const EntryTable same = clean_table({{"pkg-1.0/a", false}});
  // Both sides use pkg-1.0, so the paths match as they are and neither side is unwrapped.
  EXPECT_EQ(single_folder(v10, same), std::nullopt);
  const EntryTable root = clean_table({{"a", false}});
  EXPECT_EQ(single_folder(v10, root), "pkg-1.0");
  EXPECT_EQ(single_folder(root, v10), std::nullopt);
  // The folder has no members, so taking it off would leave an empty table.
  EXPECT_EQ(single_folder(clean_table({{"pkg", true}}), root), std::nullopt);
  // The file b lies outside pkg, so pkg cannot stand for the whole archive.
  EXPECT_EQ(single_folder(clean_table({{"pkg/a", false}, {"b", false}}), root), std::nullopt);
  EXPECT_EQ(single_folder(v10, EntryTable{}), std::nullopt);
  // A file under the candidate's name rules it out, even though a member lies below the same path.
  EXPECT_EQ(single_folder(clean_table({{"pkg", false}, {"pkg/a", false}}), root), std::nullopt);
}

TEST(UnwrapFolder, ContentsAtTheRootWithTheirOldPaths) {
  EntryTable entries = clean_table({{"pkg", true}, {"pkg/a", false}, {"pkg/sub", true}, {"pkg/sub/b", false}});
  const UnwrappedPaths map = unwrap_folder(entries, "pkg");
  // The entry for pkg itself is gone, and only the first part of each path was cut: pkg/sub/b is
  // now sub/b.
  EXPECT_EQ(clean_paths(entries), (CleanPaths{"a", "sub", "sub/b"}));
  EXPECT_EQ(map.at("sub/b"), "pkg/sub/b");
  std::vector<warnings::SourceWarning> found;
  note_unwrapped_folder("left", std::string("pkg"), found);
  // A side that was not unwrapped passes no folder and adds no warning, which leaves one in the
  // list.
  note_unwrapped_folder("right", std::nullopt, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "Every member of the left archive is in its folder pkg, which is compared as the archive itself, so the folder's "
            "name is not compared");
}

}  // namespace
}  // namespace quorvel::comparison::archive
