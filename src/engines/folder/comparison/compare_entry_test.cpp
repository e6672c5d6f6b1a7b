/*
 * Pins the verdict and exact wording that compare_entry gives for a pair of entries, along with
 * the two helpers that word changed and unreadable files. Most cases write small files into a
 * scratch folder, turn their status into entries as a scan would, and then call compare_entry with
 * a cancel check that stays false. Since an entry keeps the facts from the moment it was made, a
 * test can alter the disk or the entry afterwards to produce a mismatch. Device nodes are mostly
 * described by made-up status records, so those cases need no special rights.
 */
#include "engines/folder/comparison/compare_entry.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// Uses lstat, so a link would be described as itself and not as its target. The facts are a
// snapshot: later changes to the file do not reach the returned entry.
Entry entry_of(const std::filesystem::path& path, std::string relative) {
  struct stat status{};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return scanned_entry(std::move(relative), path.string(), EntryFacts::of(status), false);
}

// The root is declared first because members are initialized in declaration order: the folder must
// exist before either file is written, and each file before its status is taken.
struct Pair {
  file_io::ScratchFolder root;
  Entry left;
  Entry right;
  Pair(std::string_view l, std::string_view r)
      : left(entry_of(root.write("L/f", l), "f")), right(entry_of(root.write("R/f", r), "f")) {}
};

// A failed comparison is reported by the expectation, and an empty record is then returned so that
// the caller's own checks can still run.
domain::FolderEntryDifference compared(const Pair& pair, const FolderCompareOptions& options) {
  ByteCount bytes{0};
  auto difference = compare_entry("f", &pair.left, &pair.right, options, [] { return false; }, bytes);
  EXPECT_TRUE(difference.has_value());
  return difference.value_or(domain::FolderEntryDifference{});
}

TEST(CompareEntry, FilePairsByFactsAndContents) {
  // Each row gives both contents, one change to the default options and the expected outcome. The
  // setter is a plain function pointer, so its lambdas cannot capture anything.
  struct Case {
    std::string left, right;
    void (*set)(FolderCompareOptions&);
    std::string type, description;
    // Digests are expected only where reading does not stop at the first difference; a comparison
    // that stops early has not seen the whole file.
    bool hashed = false;
  };
  const auto none = [](FolderCompareOptions&) {};
  // "abcd" and "abXd" part at index 2, reported as byte 3. They are equally long, so the rows that
  // skip the content find nothing else to report. The limit of 2 is below their 4 bytes, which
  // gives "unverified". In the last row the sizes are 6 and 4, yet the line endings are named
  // instead of the sizes.
  const Case cases[] = {
      {"same", "same", none, "identical", "Files match"},
      {"abcd", "abXd", none, "changed", "Content differs from byte 3"},
      {"abc", "abcd", none, "changed", "Sizes differ"},
      {"abcd", "abXd", [](FolderCompareOptions& o) { o.stop_at_first_difference = false; }, "changed", "Content differs", true},
      {"abcd", "abXd", [](FolderCompareOptions& o) { o.compare_text_content = false; }, "identical",
       "Selected metadata matches; content comparison is turned off"},
      {"abcd", "abXd", [](FolderCompareOptions& o) { o.maximum_content_size = 2; }, "unverified",
       "Selected metadata matches, but file content was not verified"},
      {"abcd", "abXd", [](FolderCompareOptions& o) { o.trust_same_size_and_date = true; }, "identical",
       "Same size and date, so the content was not read"},
      {"a\r\nb\r\n", "a\nb\n", none, "changed", "Only line endings differ"},
  };
  for (const Case& c : cases) {
    const Pair pair(c.left, c.right);
    FolderCompareOptions options;
    c.set(options);
    const auto d = compared(pair, options);
    EXPECT_EQ(domain::spelling(d.difference_type), c.type) << c.description;
    EXPECT_EQ(d.description, c.description);
    EXPECT_EQ(d.left_hash.has_value(), c.hashed) << c.description;
    // A version is recorded for every verdict in the table except "identical".
    EXPECT_EQ(d.left_version.has_value(), c.type != "identical") << c.description;
  }
}

TEST(CompareEntry, FilesThatVanishOrBecomePipesAreUnverified) {
  // The entries are made while both files exist, so the removal shows only when the comparison
  // tries to open the right file.
  Pair gone("abcd", "abXd");
  std::filesystem::remove(gone.root / "R/f");
  EXPECT_EQ(compared(gone, {}).description, "The right file was moved or deleted during the comparison");
  // The left entry still describes a regular file of 4 bytes, while its path now leads to a pipe
  // without a writer. A blocking open would wait here forever, so this also guards the
  // non-blocking open.
  Pair pipe("abcd", "abXd");
  std::filesystem::remove(pipe.root / "L/f");
  ASSERT_EQ(::mkfifo((pipe.root / "L/f").c_str(), 0600), 0);
  const auto d = compared(pipe, {});
  EXPECT_EQ(d.difference_type, domain::FolderDifferenceType::Unverified);
  EXPECT_EQ(d.description, "The file changed while it was being compared; rescan to compare it again");
}

TEST(CompareEntry, AnUnreadableFolderNamesItsSideInAFieldOfItsOwn) {
  file_io::ScratchFolder root;
  std::filesystem::create_directories(root / "L/d");
  std::filesystem::create_directories(root / "R/d");
  // The flag is set by hand on one side per round, so the result does not depend on which
  // permissions the test process has.
  for (const bool left_unread : {true, false}) {
    Entry left = entry_of(root / "L/d", "d");
    Entry right = entry_of(root / "R/d", "d");
    (left_unread ? left : right).content_unreadable = true;
    ByteCount bytes{0};
    const auto d = compare_entry("d", &left, &right, {}, [] { return false; }, bytes);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->difference_type, domain::FolderDifferenceType::Unverified);
    EXPECT_EQ(d->unread_side, left_unread ? domain::UnreadSide::Left : domain::UnreadSide::Right);
    EXPECT_EQ(d->description, left_unread ? "The left folder could not be read, so its contents were not compared"
                                          : "The right folder could not be read, so its contents were not compared");
  }
}

// Both files hold "a", so whatever is reported comes from presence, kind or name and not from
// content.
TEST(CompareEntry, PresenceKindsAndNames) {
  Pair pair("a", "a");
  ByteCount bytes{0};
  const CancelCheck never = [] { return false; };
  EXPECT_EQ(compare_entry("f", nullptr, &pair.right, {}, never, bytes)->description, "Exists only on the right");
  EXPECT_EQ(compare_entry("f", &pair.left, nullptr, {}, never, bytes)->difference_type,
            domain::FolderDifferenceType::Removed);
  // Only the kind is altered in this copy; the path still leads to a regular file, so the kind
  // recorded in the entry must decide.
  Entry folder = pair.right;
  folder.kind = EntryKind::Directory;
  EXPECT_EQ(compare_entry("f", &pair.left, &folder, {}, never, bytes)->description,
            "Entry type changed from file to directory");
  // The path argument stays "f" while the entry says "F": names are compared through the entries'
  // own relative paths.
  Entry upper = pair.right;
  upper.relative_path = "F";
  EXPECT_EQ(compare_entry("f", &pair.left, &upper, {}, never, bytes)->description, "Names differ only in letter case");
  // Both names show the same accented letter: here as one code point in two bytes, below as a
  // plain "e" followed by a combining accent in two more bytes.
  Entry composed = pair.left;
  composed.relative_path = "\xC3\xA9";
  Entry decomposed = pair.right;
  decomposed.relative_path = "e\xCC\x81";
  EXPECT_EQ(compare_entry("f", &composed, &decomposed, {}, never, bytes)->description,
            "Names differ only in how their characters are composed");
}

// Device nodes of one name stand for different devices when their numbers or kinds differ. The
// facts are made from a status record, so no device node need be made.
TEST(CompareEntry, DeviceNodesCompareByTheirDevices) {
  // The path does not exist, so a verdict can only come from the mode and device number placed in
  // the status record.
  const auto node = [](mode_t type, unsigned major_number, unsigned minor_number) {
    struct stat status{};
    status.st_mode = type | 0666;
    status.st_rdev = makedev(major_number, minor_number);
    return scanned_entry("d", "/nonexistent/d", EntryFacts::of(status), false);
  };
  struct Case {
    Entry left, right;
    std::string type, description;
  };
  // The rows vary the minor number alone, then the kind alone with equal numbers. Two pipes match
  // without being opened.
  const Case cases[] = {
      {node(S_IFCHR, 1, 3), node(S_IFCHR, 1, 3), "identical", "Entries match"},
      {node(S_IFCHR, 1, 3), node(S_IFCHR, 1, 5), "changed", "Device changed from character device 1,3 to character device 1,5"},
      {node(S_IFCHR, 8, 0), node(S_IFBLK, 8, 0), "changed", "Device changed from character device 8,0 to block device 8,0"},
      {node(S_IFIFO, 0, 0), node(S_IFIFO, 0, 0), "identical", "Entries match"},
  };
  ByteCount bytes{0};
  for (const Case& c : cases) {
    auto d = compare_entry("d", &c.left, &c.right, {}, [] { return false; }, bytes);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(domain::spelling(d->difference_type), c.type) << c.description;
    EXPECT_EQ(d->description, c.description);
  }
  // Real nodes where this process may make them.
  file_io::ScratchFolder root;
  std::filesystem::create_directories(root / "L");
  std::filesystem::create_directories(root / "R");
  // Making a character device needs privileges that ordinary users lack. The skip comes after the
  // table, so those checks have run either way.
  if (::mknod((root / "L/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
      ::mknod((root / "R/null").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
    GTEST_SKIP() << "device nodes cannot be made here";
  const Entry left = entry_of(root / "L/null", "null");
  const Entry right = entry_of(root / "R/null", "null");
  EXPECT_EQ(compare_entry("null", &left, &right, {}, [] { return false; }, bytes)->description,
            "Device changed from character device 1,3 to character device 1,5");
}

// A known first byte takes precedence over the sizes: the second row has differing sizes too, but
// only the byte and the dates are worded.
TEST(WhyChanged, Table) {
  EXPECT_EQ(why_changed(true, 17, false, false), "Content differs from byte 17");
  EXPECT_EQ(why_changed(true, 17, true, true), "Content differs from byte 17; modified dates differ");
  EXPECT_EQ(why_changed(true, std::nullopt, false, false), "Content differs");
  EXPECT_EQ(why_changed(true, std::nullopt, false, true), "Content and modified dates differ");
  EXPECT_EQ(why_changed(false, std::nullopt, true, false), "Sizes differ");
  EXPECT_EQ(why_changed(false, std::nullopt, true, true), "Sizes and modified dates differ");
  EXPECT_EQ(why_changed(false, std::nullopt, false, true), "Modified dates differ");
}

TEST(UnreadableFileMessage, ByErrorKind) {
  EXPECT_EQ(unreadable_file_message("left", errors::IoError::from_errno(EACCES)),
            "The left file could not be read because permission was denied");
  // ENOTDIR means that a parent in the path is no longer a folder, so the file is worded as gone,
  // just like one that was deleted.
  EXPECT_EQ(unreadable_file_message("right", errors::IoError::from_errno(ENOTDIR)),
            "The right file was moved or deleted during the comparison");
  // Other errors carry a detail in parentheses; only the text before it is pinned.
  EXPECT_TRUE(unreadable_file_message("left", errors::IoError::from_errno(EIO)).starts_with("The left file could not be read ("));
}

}  // namespace
}  // namespace quorvel::comparison::folder
