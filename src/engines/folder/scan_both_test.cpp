/*
 * Tests the joint scan of two sides on real scratch folders, and its helpers on hand-made maps.
 * The `both` helper supplies empty patterns, default options and a cancel callback that says no,
 * so a test passes just what it is about. The results are compared as lists of keys, which come
 * out in byte order because the entry map is sorted.
 */
#include "engines/folder/scan_both.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

using Keys = std::vector<std::string>;

Keys keys(const EntryMap& entries) {
  Keys all;
  for (const auto& [key, entry] : entries) all.push_back(key);
  return all;
}

std::expected<ScannedSides, errors::AppError> both(const std::filesystem::path& left, const std::filesystem::path& right,
                                                   const FolderCompareOptions& options = {},
                                                   const std::vector<std::string>& include = {},
                                                   std::function<bool()> cancelled = [] { return false; }) {
  // The globs are dereferenced below without a check, so the patterns given to this helper have to
  // be valid ones.
  const auto ignore_set = build_globs({}, false);
  const auto include_set = build_globs(include, false);
  std::atomic<std::uint64_t> progress{0};
  return scan_both(left, right, options, *ignore_set, *include_set, cancelled, progress);
}

TEST(ScanBoth, KeepsFoldersLeadingToIncludedEntries) {
  file_io::ScratchFolder left;
  file_io::ScratchFolder right;
  left.write("a/b/x.md", "");
  right.write("a/b/y.txt", "");
  std::filesystem::create_directories(left / "empty");
  // This is a folder whose own name matches the pattern, so it is kept although it is empty;
  // "empty" neither matches nor leads to a match.
  std::filesystem::create_directories(left / "kept.txt");
  const auto sides = both(left.path(), right.path(), {}, {"*.txt"});
  ASSERT_TRUE(sides.has_value());
  // The left side has no matching file under "a/b", but the right side's y.txt keeps "a" and "a/b"
  // on both.
  EXPECT_EQ(keys(sides->left_entries), (Keys{"a", "a/b", "kept.txt"}));
  EXPECT_EQ(keys(sides->right_entries), (Keys{"a", "a/b", "a/b/y.txt"}));
  EXPECT_EQ(sides->left_out_sample, (Keys{"a/b/x.md", "empty"}));
  EXPECT_EQ(sides->left_out_count, 2u);
}

TEST(ScanBoth, LeftOutSampleHoldsTheSmallestTwenty) {
  file_io::ScratchFolder left;
  file_io::ScratchFolder right;
  // The left side gets .h10 to .h39 and the right .h15 to .h44. Their union is .h10 to .h44, 35
  // names, and the first twenty end at .h29.
  for (int i = 10; i < 40; ++i) {
    left.write(".h" + std::to_string(i), "");
    right.write(".h" + std::to_string(i + 5), "");
  }
  FolderCompareOptions options;
  options.include_hidden = false;
  const auto sides = both(left.path(), right.path(), options);
  ASSERT_TRUE(sides.has_value());
  EXPECT_EQ(sides->left_out_count, 35u);
  ASSERT_EQ(sides->left_out_sample.size(), 20u);
  EXPECT_EQ(sides->left_out_sample.front(), ".h10");
  EXPECT_EQ(sides->left_out_sample.back(), ".h29");
}

TEST(ScanBoth, ReportsTheSideThatFailed) {
  file_io::ScratchFolder left;
  // The left side has 200 files in 20 folders to walk while the right fails at its root. Whether
  // the left finishes or is stopped as cancelled, the right side's error has to come back.
  for (int i = 0; i < 200; ++i) left.write("d" + std::to_string(i % 20) + "/f" + std::to_string(i), "");
  const auto right_missing = both(left.path(), left / "missing");
  ASSERT_FALSE(right_missing.has_value());
  EXPECT_EQ(right_missing.error().kind(), errors::AppError::Kind::SourceIo);
  EXPECT_EQ(right_missing.error().io_error()->text, "Right source is not a folder");
  // Both sides end as cancelled here, and the caller's own callback says so too, so the
  // cancellation itself is reported.
  const auto cancelled = both(left.path(), left.path(), {}, {}, [] { return true; });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), errors::cancelled_error());
}

TEST(LeaveOutUnreadable, ReplacesTheOtherSidesEntriesWithANote) {
  auto entries = [] {
    EntryMap map;
    // "-" sorts before "/", so "photos-2/c.jpg" stands between "photos" and "photos/a.jpg" in the
    // map. It would be lost if the prefix had no slash.
    for (const char* key : {"photos", "photos/a.jpg", "photos/b.jpg", "photos-2/c.jpg"}) map[key] = Entry{};
    return map;
  };
  EntryMap right = entries();
  std::vector<std::string> warnings{"Left: photos could not be read because permission was denied"};
  // The folder holds its own copy of the message, so the original can be erased from the list
  // during the call.
  leave_out_unreadable(right, {UnreadableFolder{"photos", "Photos", warnings[0], true}}, "left", warnings);
  EXPECT_EQ(keys(right), (Keys{"photos", "photos-2/c.jpg"}));
  EXPECT_EQ(warnings, (Keys{"The left folder \"Photos\" could not be read because permission was denied, so 2 entries in "
                            "it on the other side were not compared"}));
  EntryMap one{{"p/x", Entry{}}};
  std::vector<std::string> kept{"own"};
  // Permission was not the reason here, so the side's own warning stays in front of the note.
  leave_out_unreadable(one, {UnreadableFolder{"p", "p", "own", false}}, "right", kept);
  EXPECT_EQ(kept, (Keys{"own", "The right folder \"p\" could not be read, so 1 entry in it on the other side was not compared"}));
  std::vector<std::string> untouched{"own"};
  // The map is empty by now, so nothing is removed and the warning stays even though permission
  // was denied.
  leave_out_unreadable(one, {UnreadableFolder{"q", "q", "own", true}}, "right", untouched);
  EXPECT_EQ(untouched, (Keys{"own"}));
}

// Lists folders as the system does, except that one named "locked" is refused.
std::expected<std::vector<sources::ListedName>, errors::IoError> locked_lister(const std::filesystem::path& folder) {
  // The refusal comes from the lister and not from file modes, which would not hold back a test
  // run as root.
  if (folder.filename() == "locked") return std::unexpected(errors::IoError::from_errno(EACCES));
  return sources::list_folder(folder);
}

TEST(ScanBoth, UnreadableFolderOnOneSide) {
  file_io::ScratchFolder root;
  root.write("locked/a", "");
  root.write("open/b", "");
  FolderCompareOptions options;
  const auto ignore = build_globs({}, false);
  // The one empty glob set serves as both the ignore and the include set.
  const ScanContext context{options, *ignore, *ignore, [] { return false; }, entry_limit, nullptr, &locked_lister};
  for (bool gitignore : {false, true}) {
    // The context holds a reference to the options, so this change reaches the next scan.
    options.respect_gitignore = gitignore;
    const auto side = scan(root.path(), context, "Left");
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(keys(side->entries), (Keys{"locked", "open", "open/b"}));
    const std::string message = "Left: locked could not be read because permission was denied";
    EXPECT_EQ(side->warnings, (Keys{message}));
    EXPECT_EQ(side->unreadable_folders, (std::vector<UnreadableFolder>{{"locked", "locked", message, true}}));
  }
  // A refused subfolder gives a warning, but a root that cannot be listed fails the whole scan.
  const auto root_locked = scan(root / "locked", context, "Left");
  ASSERT_FALSE(root_locked.has_value());
  EXPECT_EQ(root_locked.error().io_error()->io_class, errors::IoClass::PermissionDenied);
}

TEST(AncestorPaths, NearestFirst) {
  EXPECT_EQ(ancestor_paths("a/b/c"), (Keys{"a/b", "a"}));
  EXPECT_TRUE(ancestor_paths("a").empty());
}

}  // namespace
}  // namespace quorvel::comparison::folder
