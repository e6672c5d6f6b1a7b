/*
 * Pins down path handling from plain text to the disk: stripping and refusal are checked on
 * strings alone, while link and strip detection tests build real files in a scratch folder.
 * Sections are put together by hand instead of being parsed, so each test sets just the fields
 * that matter to it. The strip detection test adds files as it goes, so the order of its steps
 * matters.
 */
#include "engines/patch/paths.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"
#include "engines/patch/patch_test_support.hpp"

namespace quorvel::patch {
namespace {

using parse::FileOperation;
using parse::FilePatch;

// Leaves from_path and to_path alone; a test of rename lines sets them itself.
FilePatch section_of(std::optional<std::string> old_path, std::optional<std::string> new_path,
                     FileOperation operation = FileOperation::modify, bool git = false) {
  FilePatch section;
  section.old_path = std::move(old_path);
  section.new_path = std::move(new_path);
  section.operation = operation;
  section.git = git;
  return section;
}

TEST(PatchPaths, Stripping) {
  EXPECT_EQ(strip_path("a/src/x.c", 1), "src/x.c");
  // All three pieces are dropped, so there is no path left; a count of 2 would still give x.c.
  EXPECT_EQ(strip_path("a/src/x.c", 3), std::nullopt);
  EXPECT_EQ(strip_path("a//./b", 1), "b");
  EXPECT_EQ(strip_path("/abs/path", 0), "abs/path");
  EXPECT_EQ(strip_path("", 0), std::nullopt);

  FilePatch rename = section_of("a/old.c", "b/new.c", FileOperation::rename, true);
  rename.from_path = "old.c";
  rename.to_path = "new.c";
  EXPECT_EQ(stripped_paths(rename, 1), (std::pair<std::optional<std::string>, std::optional<std::string>>{"old.c", "new.c"}));
  // At strip 0 the header path would give a/old.c, so this shows that the rename line comes first.
  EXPECT_EQ(stripped_paths(rename, 0).first, "old.c");

  const auto modified = stripped_paths(section_of("a/x.orig", "b/x.c"), 1);
  EXPECT_EQ(modified.first, "x.c");
  EXPECT_EQ(modified.second, "x.c");
  // With no new path, the old one serves both sides of a modification.
  EXPECT_EQ(stripped_paths(section_of("a/only", std::nullopt), 1).second, "only");
  // The operation outranks the headers: a deletion has no new side and an addition no old one,
  // even when both are named.
  EXPECT_EQ(stripped_paths(section_of("a/gone", "b/gone", FileOperation::delete_), 1).second, std::nullopt);
  EXPECT_EQ(stripped_paths(section_of("a/gone", "b/new", FileOperation::add), 1).first, std::nullopt);
}

TEST(PatchPaths, UnsafePathsAreRefused) {
  // A ".." piece is refused wherever it stands, without working out where the path ends up. "/"
  // and "./." are refused because no pieces remain.
  for (std::string_view path : {"../x", "a/../../x", "sub/.GIT/config", ".git", "a/.Git", "", "/", "./."})
    EXPECT_EQ(safe_relative(path), std::nullopt) << path;
  // The explicit length keeps the NUL in the string; without it the path would be just "a" and be
  // accepted.
  EXPECT_EQ(safe_relative(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(safe_relative("/etc/passwd"), std::filesystem::path("etc/passwd"));
  EXPECT_EQ(safe_relative("a/.github/x"), std::filesystem::path("a/.github/x"));
}

TEST(PatchPaths, PathsStayInsideTheTargetFolderThroughLinks) {
  file_io::ScratchFolder scratch;
  scratch.write("target/inside/x.txt", "x");
  scratch.write("outside/secret.txt", "s");
  // One link leaves the target and the other stays within it, so a link alone is no ground for
  // refusal.
  std::filesystem::create_directory_symlink(scratch / "outside", scratch / "target/out");
  std::filesystem::create_directory_symlink(scratch / "target/inside", scratch / "target/in");
  const TargetFolder folder = target_folder(scratch / "target");

  const auto outside = resolve_in_target(folder, std::string("out/secret.txt"));
  EXPECT_EQ(outside.refusal, "The path out/secret.txt leads outside the target folder through a link; it is not changed");
  // Neither new nor deeper.txt exists, so the check climbs to the link out, whose real path is
  // outside.
  EXPECT_EQ(resolve_in_target(folder, std::string("out/new/deeper.txt")).refusal.has_value(), true);
  // The result keeps the path through the link, not its real location.
  EXPECT_EQ(resolve_in_target(folder, std::string("in/x.txt")).path, scratch / "target/in/x.txt");
  // Nothing below the target exists yet, so the climb ends at the target folder itself.
  EXPECT_EQ(resolve_in_target(folder, std::string("new/folders/f.txt")).path, scratch / "target/new/folders/f.txt");
  EXPECT_EQ(resolve_in_target(folder, std::string("../x")).refusal,
            "The path ../x is outside the target folder or inside a .git folder; it is not changed");
  EXPECT_EQ(resolve_in_target(folder, std::string("/etc/passwd")).path, scratch / "target/etc/passwd");
  EXPECT_FALSE(resolve_in_target(folder, std::nullopt).path.has_value());
  EXPECT_FALSE(resolve_in_target(folder, std::nullopt).refusal.has_value());
  EXPECT_TRUE(is_within("/a/b/c", "/a/b"));
  // A plain string prefix test would say yes here; comparing whole pieces does not.
  EXPECT_FALSE(is_within("/a/bc", "/a/b"));
}

TEST(PatchPaths, StripDetection) {
  file_io::ScratchFolder scratch;
  scratch.write("src/x.c", "x");
  scratch.write("src/y.c", "y");
  const std::vector<FilePatch> git = {section_of("a/src/x.c", "b/src/x.c", FileOperation::modify, true)};
  EXPECT_EQ(detect_strip(git, scratch.path()), 1U);
  // Seen from src, the file is found as x.c, which takes both b and src off the path.
  EXPECT_EQ(detect_strip(git, scratch / "src"), 2U);

  // Equal counts at strips 0 and 1: a prefixed patch takes 1, another 0.
  scratch.write("p/x.c", "x");
  scratch.write("x.c", "x");
  // Strip 1 finds p/x.c and strip 2 finds x.c, one each, and the prefix settles it for 1.
  const std::vector<FilePatch> prefixed = {section_of("a/p/x.c", "b/p/x.c")};
  // Strip 0 finds both files and strip 1 just x.c, so 0 wins by 2 to 1.
  const std::vector<FilePatch> plain = {section_of("p/x.c", "p/x.c"), section_of("x.c", "x.c")};
  EXPECT_EQ(detect_strip(prefixed, scratch.path()), 1U);
  EXPECT_EQ(detect_strip(plain, scratch.path()), 0U);

  // Creations: a prefixed patch is not counted; an unprefixed one counts a folder that exists.
  const std::vector<FilePatch> created = {section_of(std::nullopt, "b/zzz/new.c", FileOperation::add, true)};
  EXPECT_EQ(detect_strip(created, scratch.path()), 1U);
  // Strip 1 leaves src/new.c, whose folder exists; top/src does not, and strip 2 leaves a bare
  // name, which isn't counted.
  const std::vector<FilePatch> created_plain = {section_of(std::nullopt, "top/src/new.c", FileOperation::add)};
  EXPECT_EQ(detect_strip(created_plain, scratch.path()), 1U);
  // A bare name scores at no strip, so the missing prefix gives 0.
  const std::vector<FilePatch> created_at_top = {section_of(std::nullopt, "new.c", FileOperation::add)};
  EXPECT_EQ(detect_strip(created_at_top, scratch.path()), 0U);

  // Nothing found at any strip.
  EXPECT_EQ(detect_strip(std::vector<FilePatch>{section_of("a/none", "b/none")}, scratch.path()), 1U);
  EXPECT_EQ(detect_strip(std::vector<FilePatch>{section_of("none", "none")}, scratch.path()), 0U);
}

}  // namespace
}  // namespace quorvel::patch
