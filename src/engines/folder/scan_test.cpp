/*
 * Tests the walk of a single side against real folders, links and file names in scratch space.
 * Most tests go through Scanner, which turns plain fields into the glob sets and the context that
 * scan needs. Several repeat their checks with gitignore rules off and on, because without rules a
 * side is walked by several threads, and both ways have to give the same entries and warnings. The
 * last tests check the warning cap and the wording of problem messages without a walk.
 */
#include "engines/folder/scan.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engines/folder/scan_both.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::folder {
namespace {

// A scan as a callable: each call builds its globs and context afresh from the fields, so a test
// can change a field and call it again.
struct Scanner {
  FolderCompareOptions options;
  std::vector<std::string> ignore_patterns;
  std::vector<std::string> include_patterns;
  std::uint64_t limit = entry_limit;

  std::expected<ScannedSide, errors::AppError> operator()(const std::filesystem::path& root) const {
    // Patterns ignore letter case exactly when the comparison does.
    const auto ignore = build_globs(ignore_patterns, !options.case_sensitive);
    const auto include = build_globs(include_patterns, !options.case_sensitive);
    std::atomic<std::uint64_t> progress{0};
    // The context refers to the glob sets, which live in this call until the scan has returned.
    const ScanContext context{options, *ignore, *include, [] { return false; }, limit, &progress};
    return scan(root, context, "Left");
  }
};

std::vector<std::string> keys(const ScannedSide& side) {
  std::vector<std::string> all;
  for (const auto& [key, entry] : side.entries) all.push_back(key);
  return all;
}

using Keys = std::vector<std::string>;

TEST(Scan, ListsEntriesUnderTheFilters) {
  file_io::ScratchFolder root;
  root.write("docs/a.txt", "a");
  root.write("docs/a.md", "b");
  root.write(".env", "c");
  root.write(".config/x", "d");
  root.write(".quorvel-backups/y", "e");
  root.write("sub/.quorvel-partial-1234", "f");
  for (bool gitignore : {false, true}) {
    Scanner scanner;
    scanner.options.include_hidden = false;
    scanner.options.respect_gitignore = gitignore;
    scanner.include_patterns = {"*.txt"};
    const auto side = scanner(root.path());
    ASSERT_TRUE(side.has_value());
    // "sub" stays although nothing in it matches: a single side's scan keeps such folders, and it
    // is scan_both that prunes them once both sides are known.
    EXPECT_EQ(keys(*side), (Keys{"docs", "docs/a.txt", "sub"})) << gitignore;
    // The backup folder and the partial file are in neither list, so reserved names are dropped
    // without a trace. The hidden .config is recorded alone, without the x inside it.
    EXPECT_EQ(side->skipped_keys, (std::set<std::string>{".config", ".env", "docs/a.md"}));
  }
}

TEST(Scan, RecursiveOffListsTheRootsOwnEntries) {
  file_io::ScratchFolder root;
  root.write("a/b/c", "x");
  Scanner scanner;
  scanner.options.recursive = false;
  const auto side = scanner(root.path());
  ASSERT_TRUE(side.has_value());
  // The folder itself is listed but not entered, and that is no reason for a warning.
  EXPECT_EQ(keys(*side), (Keys{"a"}));
  EXPECT_TRUE(side->warnings.empty());
}

TEST(Scan, NamesThatCollideKeepTheLaterOne) {
  file_io::ScratchFolder root;
  root.write("Readme.md", "1");
  root.write("README.md", "2");
  // These two names are the same letter, once as "e" with a combining accent and once as a single
  // character. Form C turns both into the second spelling. The test needs a file system that keeps
  // such names apart.
  root.write("e\xCC\x81", "3");
  root.write("\xC3\xA9", "4");
  Scanner scanner;
  scanner.options.case_sensitive = false;
  const auto side = scanner(root.path());
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(keys(*side), (Keys{"readme.md", "\xC3\xA9"}));
  // "README.md" sorts before "Readme.md" by bytes, so the latter replaces it under the shared key,
  // and the warning names the one that was replaced.
  EXPECT_EQ(side->entries.at("readme.md").relative_path, "Readme.md");
  EXPECT_EQ(side->warnings,
            (Keys{"Left contains paths that differ only by letter case or Unicode form; the comparison is ambiguous near README.md",
                  "Left contains paths that differ only by letter case or Unicode form; the comparison is ambiguous near e\xCC\x81"}));
  scanner.options.case_sensitive = true;
  // Case sensitivity separates the two readmes, but the accented names still share a key, which
  // leaves three entries.
  EXPECT_EQ(scanner(root.path())->entries.size(), 3u);
}

// Makes folders below `root` until the deepest one's whole path is 100 bytes short of the
// system's limit, and returns that folder's path relative to `root`.
std::string near_path_limit(const std::filesystem::path& root) {
  std::string relative;
  // Counts the root, one slash and the relative part, so it is the length of the path that system
  // calls will get.
  const auto whole = [&] { return root.native().size() + 1 + relative.size(); };
  const auto add = [&](std::size_t length) {
    relative += (relative.empty() ? "" : "/") + std::string(length, 'd');
    EXPECT_EQ(::mkdir((root / relative).c_str(), 0755), 0);
  };
  while (whole() + 101 < PATH_MAX - 200) add(100);
  // The last name makes up the difference. With a PATH_MAX of 4096 the loop ends at a length
  // between 3795 and 3895, so this name has 100 to 200 characters, within the usual limit of 255
  // for one name.
  add(PATH_MAX - 100 - whole() - 1);
  EXPECT_EQ(whole(), PATH_MAX - 100u);
  return relative;
}

// Creates a file by name in a folder whose path is itself within the limit.
void write_in(const std::filesystem::path& folder, const std::string& name) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // A failed ASSERT returns from this helper alone; the calling test runs on.
  ASSERT_GE(dir, 0);
  // openat is given just the name, so the file can be created even when its whole path is longer
  // than the limit.
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::close(dir);
}

TEST(Scan, EntriesWhoseStatusCannotBeReadAreWarningsAmongTheOthers) {
  file_io::ScratchFolder root;
  const std::string deep = near_path_limit(root.path());
  // The folder's path is 100 bytes short of the limit, so a slash and 250 more bytes go past it,
  // while "ok" and "OK" still fit.
  const std::string long_name(250, 'f');
  write_in(root.path() / deep, long_name);
  write_in(root.path() / deep, "ok");
  write_in(root.path() / deep, "OK");
  for (bool case_sensitive : {true, false}) {
    Scanner scanner;
    scanner.options.case_sensitive = case_sensitive;
    const auto side = scanner(root.path());
    ASSERT_TRUE(side.has_value());
    EXPECT_FALSE(side->entries.contains(deep + "/" + long_name));
    EXPECT_EQ(side->entries.count(deep + "/ok"), 1u) << case_sensitive;
    // Without case sensitivity "OK" shares the key of "ok", which also explains the second warning
    // expected below.
    EXPECT_EQ(side->entries.count(deep + "/OK"), case_sensitive ? 1u : 0u);
    ASSERT_FALSE(side->warnings.empty());
    EXPECT_EQ(side->warnings.front(), "Left: " + deep + "/" + long_name +
                                          " could not be read because its path is longer than the system opens");
    EXPECT_EQ(side->warnings.size(), case_sensitive ? 1u : 2u);
    // The folder counts as unreadable because one of its entries failed, even though its other
    // entries are kept.
    ASSERT_EQ(side->unreadable_folders.size(), 1u);
    EXPECT_EQ(side->unreadable_folders.front().relative_path, deep);
    for (const auto& [key, entry] : side->entries) EXPECT_EQ(entry.path, (root.path() / entry.relative_path).native());
  }
}

TEST(Scan, NamesThatAreNotUtf8AreWarnings) {
  file_io::ScratchFolder root;
  // The byte FF cannot occur in UTF-8. The folder is skipped whole, so there is one warning and
  // none for the file inside.
  root.write("bad\xFF/inner", "x");
  root.write("ok", "y");
  for (bool gitignore : {false, true}) {
    Scanner scanner;
    scanner.options.respect_gitignore = gitignore;
    const auto side = scanner(root.path());
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(keys(*side), (Keys{"ok"}));
    EXPECT_EQ(side->warnings, (Keys{"Left: skipped a path that cannot be represented safely as Unicode"}));
  }
}

TEST(Scan, GitignoreRulesOfEachFolder) {
  file_io::ScratchFolder root;
  root.write("sub/.gitignore", "*.log\n");
  root.write("sub/x.log", "1");
  root.write("x.log", "2");
  root.write(".git/HEAD", "3");
  Scanner scanner;
  scanner.options.respect_gitignore = true;
  const auto side = scanner(root.path());
  ASSERT_TRUE(side.has_value());
  // The rule in sub/.gitignore reaches no higher than its own folder: sub/x.log goes and the
  // root's x.log stays. The .git folder is missing from the skipped keys as well, so it does not
  // count as left out.
  EXPECT_EQ(keys(*side), (Keys{"sub", "sub/.gitignore", "x.log"}));
  EXPECT_EQ(side->skipped_keys, (std::set<std::string>{"sub/x.log"}));
}

TEST(Scan, RootThatIsNoFolderFails) {
  file_io::ScratchFolder root;
  const auto file = root.write("file", "x");
  const auto side = Scanner{}(file);
  ASSERT_FALSE(side.has_value());
  EXPECT_EQ(side.error().kind(), errors::AppError::Kind::SourceIo);
  ASSERT_TRUE(side.error().io_error().has_value());
  // The root exists here but is a file; the missing root further down has to give a different
  // class, so callers can tell the two apart.
  EXPECT_EQ(side.error().io_error()->io_class, errors::IoClass::NotADirectory);
  EXPECT_EQ(side.error().io_error()->text, "Left source is not a folder");
  const auto missing = Scanner{}(root / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().io_error()->io_class, errors::IoClass::NotFound);
}

TEST(Scan, TooManyEntriesStopsTheWalk) {
  file_io::ScratchFolder root;
  for (int i = 0; i < 5; ++i) root.write("f" + std::to_string(i), "");
  for (bool gitignore : {false, true}) {
    Scanner scanner;
    scanner.options.respect_gitignore = gitignore;
    // The limit is inclusive: five files pass with a limit of 5 and fail with 4.
    scanner.limit = 5;
    EXPECT_TRUE(scanner(root.path()).has_value());
    scanner.limit = 4;
    const auto side = scanner(root.path());
    ASSERT_FALSE(side.has_value());
    EXPECT_EQ(side.error().text(), "The left folder has more than 4 entries, more than can be compared at once. Choose a "
                                   "smaller folder, or add ignore patterns for folders you do not need to compare");
  }
  // Large limits are written with thousands separators.
  EXPECT_TRUE(too_many_entries("Left", entry_limit).text().starts_with("The left folder has more than 1,000,000 entries"));
}

TEST(Scan, DeepTreesWarnOnceAtTheCap) {
  file_io::ScratchFolder root;
  std::string deep;
  // Builds "d/d/…/d" with exactly depth_cap components.
  for (std::size_t i = 0; i < depth_cap; ++i) deep += (i == 0 ? "d" : "/d");
  std::filesystem::create_directories(root / deep);
  // A folder at the cap is still listed, and while it is empty nothing is lost, so there is no
  // warning yet.
  const auto empty = Scanner{}(root.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->warnings.empty());
  EXPECT_TRUE(empty->entries.contains(deep));
  root.write(deep + "/x", "");
  const auto full = Scanner{}(root.path());
  ASSERT_TRUE(full.has_value());
  // One file inside is enough for the warning, which names the folder and not the file.
  EXPECT_EQ(full->warnings,
            (Keys{"Left: the contents of " + deep + " were not compared, because it is nested deeper than 128 folders"}));
  EXPECT_FALSE(full->entries.contains(deep + "/x"));
}

TEST(Scan, LinksFollowedOnlyOutsideTheRoot) {
  file_io::ScratchFolder outside;
  outside.write("o/file", "x");
  // This link leads back to the folder that holds it, so following it would never end.
  ASSERT_EQ(::symlink((outside / "o").c_str(), (outside / "o" / "back").c_str()), 0);
  file_io::ScratchFolder root;
  root.write("in/file", "y");
  ASSERT_EQ(::symlink("in", (root / "inner").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "o").c_str(), (root / "outer").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (root / "broken").c_str()), 0);
  for (bool gitignore : {false, true}) {
    Scanner scanner;
    scanner.options.follow_symbolic_links = true;
    scanner.options.respect_gitignore = gitignore;
    const auto side = scanner(root.path());
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(keys(*side), (Keys{"broken", "in", "in/file", "inner", "outer", "outer/file"}));
    // "inner" points into the root, where its target is listed anyway, so it stays a link. "outer"
    // leads outside and becomes a folder with contents.
    EXPECT_EQ(side->entries.at("inner").kind, EntryKind::Symlink);
    EXPECT_EQ(side->entries.at("outer").kind, EntryKind::Directory);
    EXPECT_EQ(side->entries.at("broken").kind, EntryKind::Symlink);
    // The loop is reported as a warning, and "outer/back" gets no entry.
    EXPECT_EQ(side->warnings, (Keys{"Left: outer/back links to a folder that contains it, so it was not followed"}));
  }
  const auto plain = Scanner{}(root.path());
  ASSERT_TRUE(plain.has_value());
  // Without following, the links are listed as they are and nothing below "outer" appears.
  EXPECT_EQ(keys(*plain), (Keys{"broken", "in", "in/file", "inner", "outer"}));
}

TEST(Scan, WarningsStopAtTheCap) {
  std::vector<std::string> kept;
  WarningList list{kept};
  // The first 1,000 are stored and the other 5 just counted; closing adds one sentence, which
  // makes 1,001.
  for (int i = 0; i < 1'005; ++i) list.add("w");
  list.close("Left");
  EXPECT_EQ(kept.size(), 1'001u);
  EXPECT_EQ(kept.back(), "Left: 5 more entries could not be read or were skipped");
  std::vector<std::string> one;
  WarningList single{one};
  // One warning over the cap checks the singular wording.
  for (int i = 0; i < 1'001; ++i) single.add("w");
  single.close("Left");
  EXPECT_EQ(one.back(), "Left: 1 more entry could not be read or was skipped");
}

TEST(ScanProblemMessage, WordsEachKindOfError) {
  const std::filesystem::path root = "/r";
  const std::filesystem::path path = "/r/a/b";
  // Without an error the sentence ends with no reason, and the path is shown relative to the root.
  EXPECT_EQ(scan_problem_message("Left", root, path, false, std::nullopt), "Left: a/b could not be read");
  EXPECT_EQ(scan_problem_message("Left", root, path, false, errors::IoError::from_errno(EACCES)),
            "Left: a/b could not be read because permission was denied");
  EXPECT_EQ(scan_problem_message("Left", root, path, false, errors::IoError::from_errno(ENOENT)),
            "Left: a/b could not be read because it was moved or deleted during the comparison");
  EXPECT_EQ(scan_problem_message("Left", root, path, false, errors::IoError::from_errno(ENAMETOOLONG)),
            "Left: a/b could not be read because its path is longer than the system opens");
  // A name that is not UTF-8 is shown by its whole path, with U+FFFD in place of the bad byte.
  // This error has no wording of its own, so the system's text follows in brackets; 24 is its
  // number on Linux.
  EXPECT_EQ(scan_problem_message("Right", root, "/r/\xFF", false, errors::IoError::from_errno(EMFILE)),
            "Right: /r/\xEF\xBF\xBD could not be read (Too many open files (os error 24))");
}

}  // namespace
}  // namespace quorvel::comparison::folder
