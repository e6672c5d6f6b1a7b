/*
 * Checks against real files in a scratch folder that planning a patch and writing it hold
 * together: what is written, what is refused and what is left behind. Some tests take the whole
 * path through apply_from_command_line; others make a plan, alter the folder and then call
 * write_plan, so that the refusal has to come from the writing half. Each refusal is followed by a
 * look at the disk, because the error alone would not show that the files there survived.
 */
#include "engines/patch/application.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/file_io/scratch_test_support.hpp"
#include "engines/patch/plan.hpp"
#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch {
namespace {

// The mask drops the file type from st_mode and keeps the permission bits. A failed stat leaves
// the zeroed struct, so the answer is then 0.
mode_t bits_of(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// A plan that fails is recorded with EXPECT and replaced by an empty Plan, since gtest's fatal
// ASSERT macros cannot be used in a function that returns a value.
Plan plan_for(const std::string& text, const std::filesystem::path& target) {
  auto result = plan(text, "p.diff", target, std::nullopt);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  return result ? std::move(*result) : Plan{};
}

TEST(PatchApplication, ALiteralWrittenInPlaceKeepsThePermissionsOfTheOldFile) {
  file_io::ScratchFolder scratch;
  // The explicit length keeps the zero byte; built from the bare literal, the string would end
  // after "old".
  const std::string old_bytes("old\0", 4);
  const auto file = scratch.write("t/b.bin", old_bytes);
  ::chmod(file.c_str(), 0600);
  const std::string text = fmt::format("diff --git a/b.bin b/b.bin\nindex {}..{}\nGIT binary patch\n{}",
                                       binary::blob_id(old_bytes), binary::blob_id("new"), binary::literal("new"));
  auto result = apply_from_command_line(text, "p.diff", scratch / "t", std::nullopt, false, false);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->written);
  EXPECT_EQ(file_io::file_content(file), "new");
  EXPECT_EQ(bits_of(file), 0600U);
}

TEST(PatchApplication, FilesChangedSinceThePlanAreNotTouched) {
  file_io::ScratchFolder scratch;
  const auto doomed = scratch.write("t/gone.txt", "a\n");
  const auto moved = scratch.write("t/old.txt", "x\n");
  const std::string deletion = "--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n";
  const Plan deleting = plan_for(deletion, scratch / "t");
  scratch.write("t/gone.txt", "saved meanwhile\n");
  auto refused = write_plan(deleting, scratch / "t", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "gone.txt changed after the patch was read; apply it again");
  EXPECT_EQ(file_io::file_content(doomed), "saved meanwhile\n");

  const std::string rename =
      "diff --git a/old.txt b/new.txt\nsimilarity index 50%\nrename from old.txt\nrename to new.txt\n"
      "--- a/old.txt\n+++ b/new.txt\n@@ -1 +1 @@\n-x\n+y\n";
  const Plan renaming = plan_for(rename, scratch / "t");
  scratch.write("t/old.txt", "edited\n");
  auto kept = write_plan(renaming, scratch / "t", false);
  ASSERT_FALSE(kept.has_value());
  // The message names new.txt although old.txt is the one that was edited: a renamed file is
  // reported under its new name.
  EXPECT_EQ(kept.error().message(), "new.txt changed after the patch was read; apply it again");
  EXPECT_EQ(file_io::file_content(moved), "edited\n");
  EXPECT_FALSE(std::filesystem::exists(scratch / "t/new.txt"));

  // old.txt reads "edited" since the step above, so the hunk removes that line and planning
  // succeeds before the next change.
  const std::string in_place = "--- a/old.txt\n+++ b/old.txt\n@@ -1 +1 @@\n-edited\n+z\n";
  const Plan modifying = plan_for(in_place, scratch / "t");
  scratch.write("t/old.txt", "edited again\n");
  auto changed = write_plan(modifying, scratch / "t", false);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().kind(), errors::AppError::Kind::FileChangedOnDisk);
  EXPECT_EQ(file_io::file_content(moved), "edited again\n");
}

TEST(PatchApplication, ACreationNeverReplacesAFileThatAppearedSinceThePlan) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "t");
  const Plan creating = plan_for("--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+patch\n", scratch / "t");
  const auto appeared = scratch.write("t/new.txt", "mine\n");
  auto refused = write_plan(creating, scratch / "t", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "new.txt already exists in the target folder");
  EXPECT_EQ(file_io::file_content(appeared), "mine\n");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "t")) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1U) << "no temporary file is left behind";
}

TEST(PatchApplication, AFolderSwappedForALinkAfterPlanningIsRefused) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "t/sub");
  std::filesystem::create_directories(scratch / "elsewhere");
  const Plan creating = plan_for("--- /dev/null\n+++ b/sub/deeper/new.txt\n@@ -0,0 +1 @@\n+x\n", scratch / "t");
  // The plan has no objection while sub is a real folder, which pins the later refusal on
  // write_plan.
  ASSERT_EQ(creating.files[0].preview.problem, std::nullopt);
  // remove takes only an empty folder, so this line also relies on planning not having created
  // sub/deeper.
  std::filesystem::remove(scratch / "t/sub");
  std::filesystem::create_directory_symlink(scratch / "elsewhere", scratch / "t/sub");
  auto refused = write_plan(creating, scratch / "t", false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "The path sub/deeper/new.txt leads outside the target folder through a link; it is not changed");
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "elsewhere"));
}

TEST(PatchApplication, RejectFilesAreNumberedAndTakenBackWhenNothingChanged) {
  file_io::ScratchFolder scratch;
  scratch.write("t/x.txt", "a\nb\n");
  scratch.write("t/x.txt.rej", "older rejects\n");
  EXPECT_EQ(reject_file_name(scratch / "t/x.txt"), scratch / "t/x.txt.rej.1");
  std::filesystem::create_symlink("nowhere", scratch / "t/x.txt.rej.1");
  EXPECT_EQ(reject_file_name(scratch / "t/x.txt"), scratch / "t/x.txt.rej.2") << "a dangling link counts";
  // Number 1 is taken by the dangling link, so filling 2 to 999 uses up the numbered names and the
  // plain .rej comes back although it exists.
  for (int n = 2; n <= 999; ++n) scratch.write(fmt::format("t/x.txt.rej.{}", n), "");
  EXPECT_EQ(reject_file_name(scratch / "t/x.txt"), scratch / "t/x.txt.rej");

  file_io::ScratchFolder second;
  const auto file = second.write("t/y.txt", "a\nb\n");
  const std::string patch = "--- a/y.txt\n+++ b/y.txt\n@@ -1 +1 @@\n-a\n+A\n@@ -9 +9 @@\n-zz\n+ZZ\n";
  auto result = apply_from_command_line(patch, "p.diff", second / "t", std::nullopt, false, true);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->reject_files, std::vector<std::string>{(second / "t/y.txt.rej").native()});
  // The reject file repeats the two file header lines before the failed hunk; the hunk that
  // applied is not in it.
  EXPECT_EQ(file_io::file_content(second / "t/y.txt.rej"), "--- a/y.txt\n+++ b/y.txt\n@@ -9 +9 @@\n-zz\n+ZZ\n");
  EXPECT_EQ(file_io::file_content(file), "A\nb\n");

  // The file changes after planning: the write fails before anything changed, and the reject
  // file of this run goes again.
  std::filesystem::remove(second / "t/y.txt.rej");
  // The first run left "A" in the file, so the old text is put back for the first hunk to fit
  // again. The earlier reject file had to go as well: with it in place this run's would be named
  // .rej.1, and the last check would find the old one.
  second.write("t/y.txt", "a\nb\n");
  auto planned = plan(patch, "p.diff", second / "t", std::nullopt);
  ASSERT_TRUE(planned.has_value());
  second.write("t/y.txt", "changed\n");
  auto failed = write_plan(*planned, second / "t", true);
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(std::filesystem::exists(second / "t/y.txt.rej"));
}

TEST(PatchApplication, NothingIsWrittenUnlessEverythingApplies) {
  file_io::ScratchFolder scratch;
  const auto first = scratch.write("t/a.txt", "a\n");
  const auto second = scratch.write("t/b.txt", "b\n");
  const std::string patch = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a\n+A\n--- a/b.txt\n+++ b/b.txt\n@@ -1 +1 @@\n-x\n+X\n";
  auto result = apply_from_command_line(patch, "p.diff", scratch / "t", std::nullopt, false, false);
  // A failed hunk is no error: the call still returns a result, and its preview counts the hunk.
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->written);
  EXPECT_EQ(result->preview.failed_hunks, 1U);
  EXPECT_EQ(file_io::file_content(first), "a\n");
  // Cut before the second file, the patch applies in full, so only the dry run keeps a.txt
  // unchanged.
  auto dry = apply_from_command_line(patch.substr(0, patch.find("--- a/b")), "p.diff", scratch / "t", std::nullopt,
                                     true, false);
  ASSERT_TRUE(dry.has_value());
  EXPECT_FALSE(dry->written);
  EXPECT_EQ(file_io::file_content(first), "a\n");
}

}  // namespace
}  // namespace quorvel::patch
