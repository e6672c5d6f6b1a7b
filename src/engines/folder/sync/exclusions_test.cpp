/*
 * Checks which entries a synchronization leaves out, and how a folder holding such entries is
 * split for copying or deleting. Options start without ignore patterns, get the setting under
 * test, and become a SyncExclusions. Its excludes answers for one path, while holds_excluded looks
 * below a folder. The same object then goes into expanded_creation and expanded_deletion, which
 * append to vectors the test compares entry by entry.
 */
#include "engines/folder/sync/exclusions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// The move on return is needed because *built lives inside the expected and is not a local
// variable, so a plain return would copy the object.
SyncExclusions exclusions_with(FolderCompareOptions options) {
  auto built = SyncExclusions::from(std::make_shared<const FolderCompareOptions>(std::move(options)));
  EXPECT_TRUE(built.has_value());
  return std::move(*built);
}

// Clears the patterns the options start with, so a left-out entry in a test comes from the setting
// made there.
FolderCompareOptions without_patterns() {
  FolderCompareOptions options;
  options.ignore_patterns.clear();
  return options;
}

TEST(SyncExclusions, WhatIsLeftOutAndWhy) {
  file_io::ScratchFolder scratch;
  FolderCompareOptions logs = without_patterns();
  // The second pattern spells the accented letter as one code point. A case below spells it as a
  // plain e followed by a combining accent, so the bytes differ and the match depends on treating
  // both forms as equal.
  logs.ignore_patterns = {"*.log", "caf\xc3\xa9"};
  FolderCompareOptions hidden = without_patterns();
  hidden.include_hidden = false;
  FolderCompareOptions markdown = without_patterns();
  markdown.include_patterns = {"*.md"};
  // Copied after the patterns are set, so both case variants carry the same *.log pattern and
  // differ in case_sensitive alone.
  FolderCompareOptions exact_case = logs;
  exact_case.case_sensitive = true;
  FolderCompareOptions any_case = logs;
  any_case.case_sensitive = false;
  struct Case {
    const char* name;
    FolderCompareOptions* options;
    const char* path;
    bool folder;
    bool left_out;
  };
  FolderCompareOptions plain = without_patterns();
  // The last row matters for walking: docs does not match *.md, yet it must stay in, or
  // docs/readme.md could not be reached through it.
  const std::vector<Case> cases = {
      {"backups folder, whatever the options", &plain, ".quorvel-backups/x", false, true},
      {"staging entry", &plain, "a/.quorvel-partial-9-1", false, true},
      {"an ordinary file", &plain, "a/b.txt", false, false},
      {"hidden kept by default", &plain, ".env", false, false},
      {"hidden left out", &hidden, "notes/.env", false, true},
      {"pattern on a part", &logs, "logs/a.log", false, true},
      {"pattern misses", &logs, "logs/b.txt", false, false},
      {"decomposed name, composed pattern", &logs, "cafe\xcc\x81", true, true},
      {"case differs, case-sensitive", &exact_case, "A.LOG", false, false},
      {"case differs, ignoring case", &any_case, "A.LOG", false, true},
      {"include by name", &markdown, "docs/readme.md", false, false},
      {"include misses", &markdown, "docs/a.txt", false, true},
      {"folders never by include", &markdown, "docs", true, false},
  };
  for (const Case& c : cases) {
    SyncExclusions exclusions = exclusions_with(*c.options);
    // Nothing is written to the scratch folder, so the answers come from the path text, the folder
    // flag and the options, not from entries on disk.
    EXPECT_EQ(exclusions.excludes(scratch.path(), c.path, c.folder), c.left_out) << c.name;
  }
}

TEST(SyncExclusions, GitignoreRulesAndTheGitFolder) {
  file_io::ScratchFolder scratch;
  scratch.write("sub/.gitignore", "*.tmp\n");
  scratch.write("sub/a.tmp", "x");
  FolderCompareOptions options = without_patterns();
  options.respect_gitignore = true;
  SyncExclusions exclusions = exclusions_with(options);
  // No rule in the scratch tree names .git, and no such folder exists there, so this exclusion
  // does not come from a .gitignore file.
  EXPECT_TRUE(exclusions.excludes(scratch.path(), ".git/config", false));
  EXPECT_TRUE(exclusions.excludes(scratch.path(), "sub/a.tmp", false));
  // The rule stands in sub/.gitignore and so reaches sub/a.tmp but not a file of the same kind one
  // level above.
  EXPECT_FALSE(exclusions.excludes(scratch.path(), "a.tmp", false));
  EXPECT_FALSE(exclusions.excludes(scratch.path(), "sub/a.txt", false));
}

TEST(SyncExclusions, FoldersAreBrokenUpOnlyWhereSomethingIsLeftOut) {
  file_io::ScratchFolder scratch;
  scratch.write("src/logs/a.log", "1");
  scratch.write("src/logs/b.txt", "2");
  scratch.write("src/logs/deep/er/x.log", "3");
  scratch.write("src/logs/deep/er/y.txt", "4");
  scratch.write("src/logs/whole/z.txt", "5");
  FolderCompareOptions options = without_patterns();
  options.ignore_patterns = {"*.log"};
  SyncExclusions exclusions = exclusions_with(options);
  // Comparing the whole expected with a bool also fails the test when the walk returns an error.
  EXPECT_EQ(exclusions.holds_excluded(scratch / "src", "logs"), true);
  EXPECT_EQ(exclusions.holds_excluded(scratch / "src", "logs/whole"), false);
  std::vector<PlannedCopy> copies;
  // The root is src, so item paths start at logs. Three folders get split: logs because of a.log,
  // and deep and er because of x.log.
  ASSERT_TRUE(expanded_creation(scratch / "src", SyncItem{"logs", "new-logs", true}, exclusions, copies).has_value());
  std::vector<std::pair<std::string, std::string>> planned;
  for (const PlannedCopy& copy : copies) {
    planned.emplace_back(copy.item.source, copy.item.destination);
    EXPECT_FALSE(copy.replaces);
    EXPECT_FALSE(copy.item.source_exists.has_value());
  }
  // The destination swaps the leading logs for new-logs and keeps the rest. The folder whole holds
  // nothing left out and stays one item. Comparing vectors makes the order part of the check.
  EXPECT_EQ(planned, (std::vector<std::pair<std::string, std::string>>{{"logs/b.txt", "new-logs/b.txt"},
                                                                       {"logs/deep/er/y.txt", "new-logs/deep/er/y.txt"},
                                                                       {"logs/whole", "new-logs/whole"}}));
  std::vector<std::string> deletions;
  ASSERT_TRUE(expanded_deletion(scratch / "src", "logs", exclusions, deletions).has_value());
  // The folders logs, logs/deep and logs/deep/er are missing from the list because each still
  // holds a .log file that stays.
  EXPECT_EQ(deletions, (std::vector<std::string>{"logs/b.txt", "logs/deep/er/y.txt", "logs/whole"}));
  auto missing = expanded_deletion(scratch / "src", "none", exclusions, deletions);
  ASSERT_FALSE(missing.has_value());
  // The error names the folder that could not be listed.
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::SourceIo);
}

TEST(SyncExclusions, RealFoldersAndSpecialFiles) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "d");
  std::filesystem::create_directory_symlink(scratch / "d", scratch / "link");
  EXPECT_TRUE(is_real_folder(scratch / "d"));
  // A link to a folder is judged as the link itself, so a caller does not take the target's
  // contents for part of the tree.
  EXPECT_FALSE(is_real_folder(scratch / "link"));
  EXPECT_FALSE(is_real_folder(scratch / "none"));
  // The byte ff cannot occur in UTF-8, so the message shows the replacement character, ef bf bd,
  // in its place.
  EXPECT_EQ(special_file_error("p/\xff").message(),
            "p/\xef\xbf\xbd is a named pipe, socket, or device; special files are never copied");
}

}  // namespace
}  // namespace quorvel::comparison::folder
