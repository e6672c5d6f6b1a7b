/*
 * Runs the planner on patch texts against real files in scratch folders and compares the resulting
 * statuses, texts and exact sentences. Two small helpers build a one-line patch and unwrap a
 * successful plan; cases that expect an error call the planner directly. Most folder cases use a
 * subfolder t, which leaves room beside it for paths that point outside. A disk that ignores
 * letter case is imitated by passing a replacement for the real path lookup in the options, so
 * that case does not depend on the machine.
 */
#include "engines/patch/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/file_io/scratch_test_support.hpp"
#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch {
namespace {

// For cases where planning as a whole must succeed; refusals of single files still count as
// success. The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
Plan planned(const std::string& text, const std::filesystem::path& target, std::optional<std::uint64_t> strip = {},
             const PlanOptions& options = {}) {
  auto result = plan(text, "p.diff", target, strip, options);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  return result ? std::move(*result) : Plan{};
}

std::string modify_patch(std::string_view path, std::string_view old_line, std::string_view new_line) {
  return fmt::format("--- a/{0}\n+++ b/{0}\n@@ -1 +1 @@\n-{1}\n+{2}\n", path, old_line, new_line);
}

TEST(PatchPlanning, EachRefusedFileIsRefusedAlone) {
  file_io::ScratchFolder scratch;
  scratch.write("t/ok.txt", "old\n");
  // With the prefix the second path reads a/../evil.txt, and stripping one folder leaves
  // ../evil.txt, which points out of t.
  const std::string patch = modify_patch("ok.txt", "old", "new") + modify_patch("../evil.txt", "x", "y") +
                            modify_patch("sub/.GIT/config", "x", "y");
  const Plan plan = planned(patch, scratch / "t");
  ASSERT_EQ(plan.files.size(), 3U);
  EXPECT_EQ(plan.files[0].preview.status, "applied");
  EXPECT_EQ(plan.files[0].patched_text, "new\n");
  EXPECT_EQ(plan.files[1].preview.problem,
            "The path ../evil.txt is outside the target folder or inside a .git folder; it is not changed");
  // The hunk was never tried, yet it gets a failed result and a place in the reject list, so
  // totals and rejects cover refused files too.
  EXPECT_EQ(plan.files[1].preview.hunks[0].description, "Failed: the file could not be changed.");
  EXPECT_EQ(plan.files[1].rejected_hunks.size(), 1U);
  // Two files with one hunk each are refused, which leaves 3 - 2 = 1 applied hunk. The good file
  // is planned as if it were alone.
  EXPECT_EQ(plan.preview.failed_files, 2U);
  EXPECT_EQ(plan.preview.total_hunks, 3U);
  EXPECT_EQ(plan.preview.applied_hunks, 1U);
  EXPECT_EQ(plan.preview.strip, 1U);
  EXPECT_TRUE(plan.preview.strip_detected);
  EXPECT_EQ(plan.preview.files[0].original, "old\n");
  EXPECT_EQ(plan.preview.files[0].patched, "new\n");
}

TEST(PatchPlanning, NothingFoundAddsANote) {
  file_io::ScratchFolder scratch;
  // The folder exists but is empty, so no strip count can be confirmed by a file found on disk;
  // the result is still 1.
  std::filesystem::create_directories(scratch / "t");
  const Plan plan = planned(modify_patch("missing.txt", "a", "b"), scratch / "t");
  EXPECT_EQ(plan.preview.strip, 1U);
  EXPECT_EQ(plan.files[0].preview.problem, "missing.txt does not exist in the target folder");
  // The note depends on the strip having been detected, so this case must not pass one. It shows
  // the folder's own name, not its full path.
  ASSERT_EQ(plan.preview.notes.size(), 1U);
  EXPECT_EQ(plan.preview.notes[0],
            "None of the files the patch changes exist in t; check that it is the folder the patch was made for");
}

TEST(PatchPlanning, PlainInsertionsAtTheTopOfAMissingFileCreateIt) {
  file_io::ScratchFolder scratch;
  std::filesystem::create_directories(scratch / "t");
  // Neither /dev/null nor a Git header says that the file is new; the range -0,0 and the missing
  // file have to be enough. The strip is 0 because the paths have no prefix.
  const Plan plan = planned("--- new.txt\n+++ new.txt\n@@ -0,0 +1,2 @@\n+a\n+b\n", scratch / "t", 0);
  EXPECT_EQ(plan.files[0].preview.operation, "create");
  EXPECT_EQ(plan.files[0].preview.status, "applied");
  EXPECT_EQ(plan.files[0].patched_text, "a\nb\n");
  // The old side is dropped when the creation is inferred; kept, it would have led to a refusal
  // for a file that does not exist.
  EXPECT_FALSE(plan.files[0].old_disk_path.has_value());
}

TEST(PatchPlanning, RenamesCopiesAndCreations) {
  file_io::ScratchFolder scratch;
  scratch.write("t/same.txt", "x\n");
  scratch.write("t/old.txt", "x\n");
  scratch.write("t/taken.txt", "y\n");
  // The first section renames a file onto itself, the second onto another existing file, and the
  // third creates an executable file. The two renames have no hunks.
  const std::string patch =
      "diff --git a/same.txt b/same.txt\nrename from same.txt\nrename to same.txt\n"
      "diff --git a/old.txt b/taken.txt\nrename from old.txt\nrename to taken.txt\n"
      "diff --git a/new.txt b/new.txt\nnew file mode 100755\n--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+n\n";
  const Plan plan = planned(patch, scratch / "t");
  // Source and destination are the same disk path, so the file found at the destination does not
  // count as being in the way.
  EXPECT_EQ(plan.files[0].preview.problem, std::nullopt) << "a rename onto its own name is planned";
  EXPECT_EQ(plan.files[0].preview.status, "applied");
  EXPECT_EQ(plan.files[0].preview.old_path, "same.txt");
  EXPECT_EQ(plan.files[1].preview.problem, "taken.txt already exists in the target folder");
  EXPECT_EQ(plan.files[2].preview.operation, "create");
  EXPECT_EQ(plan.files[2].preview.new_mode, "100755");
  EXPECT_TRUE(plan.files[2].new_disk_path.has_value());
}

TEST(PatchPlanning, AFileChangedByTwoSectionsRefusesBoth) {
  file_io::ScratchFolder scratch;
  scratch.write("t/x.txt", "a\nb\n");
  // Each section would apply by itself, so the refusal can come only from the pass that compares
  // the files with each other.
  const std::string patch = "--- a/x.txt\n+++ b/x.txt\n@@ -1 +1 @@\n-a\n+A\n--- a/x.txt\n+++ b/x.txt\n@@ -2 +2 @@\n-b\n+B\n";
  const Plan plan = planned(patch, scratch / "t");
  const std::string sentence =
      "The patch changes x.txt in 2 separate sections; apply them as separate patches, one after the other";
  EXPECT_EQ(plan.files[0].preview.problem, sentence);
  EXPECT_EQ(plan.files[1].preview.problem, sentence);
  // The hunk had applied when the section was planned; the later refusal turns its result into a
  // failure.
  EXPECT_EQ(plan.files[0].preview.hunks[0].status, "failed");
  EXPECT_TRUE(plan.files[0].rejected_hunks.empty()) << "a later refusal leaves the reject list as it was";
}

// A disk that folds letter case: a path's real path is its folder's with the name in lower case
// when a file of that name in any case exists.
std::optional<std::filesystem::path> case_folding_real_path(const std::filesystem::path& path) {
  // The exact spelling goes first, so a file that exists under the given name is returned
  // unchanged.
  auto real = real_path_on_disk(path);
  if (real) return real;
  auto parent = real_path_on_disk(path.parent_path());
  if (!parent) return std::nullopt;
  // Just the last name is folded, which is enough here because the file on disk has a lower-case
  // name. Folders must exist as spelled.
  std::string lower = path.filename().native();
  // The parameter is an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (std::filesystem::exists(*parent / lower)) return *parent / lower;
  // A name that exists in no form has no real path; the planner treats that as a file yet to be
  // created.
  return std::nullopt;
}

TEST(PatchPlanning, ADeletionAndACreationOfOneFileOnACaseFoldingDisk) {
  file_io::ScratchFolder scratch;
  scratch.write("t/readme", "text\n");
  // Git writes a rename that changes only letter case like this when it is not shown as a rename:
  // one deletion and one creation.
  const std::string patch =
      "diff --git a/readme b/readme\ndeleted file mode 100644\n--- a/readme\n+++ /dev/null\n@@ -1 +0,0 @@\n-text\n"
      "diff --git a/README b/README\nnew file mode 100644\n--- /dev/null\n+++ b/README\n@@ -0,0 +1 @@\n+text\n";
  // With this lookup README resolves to the existing readme, so both sections share one real path
  // though their spellings differ.
  PlanOptions folding;
  folding.real_path = case_folding_real_path;
  const Plan plan = planned(patch, scratch / "t", std::nullopt, folding);
  const std::string sentence =
      "The patch deletes readme and creates README, which differ only by letter case or Unicode form and are one file "
      "on this disk; rename the file by hand";
  EXPECT_EQ(plan.files[0].preview.problem, sentence);
  EXPECT_EQ(plan.files[1].preview.problem, sentence);

  // This disk keeps letter case: no collision, but the two names still fold to one key, so the
  // files count as one file changed twice.
  const Plan plain = planned(patch, scratch / "t");
  // README has no real path here, so its key is built from the folder's real path and its name,
  // then folded to match readme. The sentence shows the path of the first section involved.
  const std::string twice =
      "The patch changes readme in 2 separate sections; apply them as separate patches, one after the other";
  EXPECT_EQ(plain.files[0].preview.problem, twice);
  EXPECT_EQ(plain.files[1].preview.problem, twice);
}

TEST(PatchPlanning, MissingTargetsAndSingleFiles) {
  file_io::ScratchFolder scratch;
  // The patch itself is readable, so the error comes from the target's metadata.
  auto missing = plan(modify_patch("x", "a", "b"), "p.diff", scratch / "nothing", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::SourceIo);

  const auto file = scratch.write("notes.txt", "a\n");
  // The single section names quite another file and is applied all the same, shown under the
  // target's name.
  const Plan one = planned(modify_patch("some/other/name.c", "a", "b"), file);
  EXPECT_EQ(one.files[0].preview.path, "notes.txt");
  EXPECT_EQ(one.files[0].preview.operation, "modify");
  EXPECT_EQ(one.files[0].patched_text, "b\n");
  EXPECT_FALSE(one.preview.target_is_folder);

  // The middle section is chosen because its last path piece is notes.txt; the folder in front of
  // it is ignored. The file still holds "a", since the plan before this one wrote nothing.
  const std::string three = modify_patch("x.c", "a", "b") + modify_patch("dir/notes.txt", "a", "c") +
                            modify_patch("y.c", "a", "d");
  const Plan chosen = planned(three, file);
  ASSERT_EQ(chosen.files.size(), 1U);
  EXPECT_EQ(chosen.files[0].patched_text, "c\n");
  EXPECT_EQ(chosen.preview.notes, std::vector<std::string>{"The patch changes 3 files; only the one for notes.txt is "
                                                           "applied to this file. Choose its folder to apply them all"});

  // No section names the target, and the planner does not fall back to the first one.
  auto none = plan(modify_patch("x.c", "a", "b") + modify_patch("y.c", "a", "b"), "p", file, std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(),
            "The patch changes 2 files, and none of them is named notes.txt; choose the folder they are in, or one of the "
            "files it names");
  // Two sections share the name in different folders. Nothing tells which one is meant, so this is
  // an error and not a refused file.
  auto twice = plan(modify_patch("a/notes.txt", "a", "b") + modify_patch("b/notes.txt", "a", "b"), "p", file, {});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message(),
            "The patch changes 2 files, and 2 of them are named notes.txt; choose the folder they are in, or one of the "
            "files it names");
}

TEST(PatchPlanning, SingleFileRefusals) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("f.txt", "a\n");
  const Plan deletion = planned("--- a/f.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", file);
  EXPECT_EQ(deletion.files[0].preview.problem, "The patch deletes this file; apply it to the folder the file is in instead");
  const Plan creation = planned("--- /dev/null\n+++ b/f.txt\n@@ -0,0 +1 @@\n+b\n", file);
  EXPECT_EQ(creation.files[0].preview.problem, "The patch creates this file, which already has content; it is not changed");
  // The section names f and not f.txt, which does not matter for a patch with a single section.
  // The refusal is about the binary contents.
  const Plan binary = planned("diff --git a/f b/f\nGIT binary patch\n" + binary::literal("x"), file);
  EXPECT_EQ(binary.files[0].preview.problem, "A binary patch is applied to the folder the file is in; choose that folder instead");
}

TEST(PatchPlanning, DeletionsMustRemoveEveryLine) {
  file_io::ScratchFolder scratch;
  scratch.write("t/d.txt", "a\nleft\n");
  // The hunk removes "a" and leaves "left", so carrying out the deletion would lose a line the
  // patch never mentions.
  const Plan plan = planned("--- a/d.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", scratch / "t");
  EXPECT_EQ(plan.files[0].preview.problem, "The file has lines the patch does not remove, so it is not deleted");
  EXPECT_EQ(plan.files[0].preview.status, "failed");
  EXPECT_EQ(plan.files[0].preview.hunks[0].status, "applied") << "the hunk results stay";
  // Here the file also keeps all its lines, but the failed hunk decides the sentence: not found
  // wins over left over.
  const Plan missing = planned("--- a/d.txt\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-x\n-y\n", scratch / "t");
  EXPECT_EQ(missing.files[0].preview.problem, "The lines the patch removes were not found, so the file is not deleted");
}

TEST(PatchPlanning, BinaryLiteralsAreCheckedByBlobIds) {
  file_io::ScratchFolder scratch;
  // The explicit length keeps the zero byte, which a plain string literal would lose, and the blob
  // id is computed over all 4 bytes.
  scratch.write("t/b.bin", std::string("old\0", 4));
  const std::string old_id = binary::blob_id(std::string("old\0", 4));
  const std::string new_id = binary::blob_id("new");
  const auto section = [&](std::string_view operation_line, std::string_view ids) {
    return fmt::format("diff --git a/b.bin b/b.bin\n{}index {} 100644\nGIT binary patch\n{}", operation_line, ids,
                       binary::literal("new"));
  };
  // Seven characters of each id are enough, because a shortened id is matched as a prefix of the
  // full one.
  const Plan ok = planned(section("", old_id.substr(0, 7) + ".." + new_id.substr(0, 7)), scratch / "t");
  EXPECT_EQ(ok.files[0].preview.status, "applied");
  EXPECT_EQ(ok.files[0].binary_contents, "new");
  EXPECT_TRUE(ok.files[0].preview.fingerprint.has_value());
  EXPECT_TRUE(ok.files[0].preview.hunks.empty());

  // The file's own id stands on the new side and the old id does not match. The sentence therefore
  // shows that the new side is tested first.
  const Plan present = planned(section("", "1234567.." + old_id), scratch / "t");
  EXPECT_EQ(present.files[0].preview.problem, "The file already has the contents the patch gives it");
  // Neither id fits the file, so it is neither the original nor the result.
  const Plan other = planned(section("", "1234567.." + new_id), scratch / "t");
  EXPECT_EQ(other.files[0].preview.problem, "The file is not the one the patch was made from, so it is not changed");
  // Both ids are the file's own. A modification would be refused as already in place, while a
  // deletion goes on to the old id, which matches.
  const Plan deleted = planned(section("deleted file mode 100644\n", old_id + ".." + old_id), scratch / "t");
  EXPECT_EQ(deleted.files[0].preview.problem, std::nullopt) << "a deletion skips the already-applied test";
  EXPECT_FALSE(deleted.files[0].binary_contents.has_value());
}

TEST(PatchPlanning, SectionsPlanningNeverApplies) {
  file_io::ScratchFolder scratch;
  scratch.write("t/x", "x\n");
  // A Git delta, a new symbolic link and a submodule change. Neither l nor m exists in the folder,
  // yet m gets the submodule sentence, because the kind of section is checked before the disk is.
  const Plan plan = planned(
      "diff --git a/x b/x\nindex 1..2 100644\nGIT binary patch\ndelta 3\nabc\n\n"
      "diff --git a/l b/l\nnew file mode 120000\n--- /dev/null\n+++ b/l\n@@ -0,0 +1 @@\n+target\n"
      "diff --git a/m b/m\nindex 1..2 160000\n--- a/m\n+++ b/m\n@@ -1 +1 @@\n-Subproject commit 1\n+Subproject commit 2\n",
      scratch / "t");
  EXPECT_EQ(plan.files[0].preview.problem,
            "The patch does not hold this binary file's contents, only that it changed or how (a Git delta, which `git "
            "apply` applies); copy the file instead");
  EXPECT_EQ(plan.files[1].preview.problem, "Symbolic links are not changed by applying a patch");
  EXPECT_EQ(plan.files[2].preview.problem, "Submodules are not changed by applying a patch");
  // a/x has a single leading folder, so stripping 3 leaves no path on either side.
  const Plan too_deep = planned(modify_patch("x", "x", "y"), scratch / "t", 3);
  EXPECT_EQ(too_deep.files[0].preview.problem, "The patch's paths have fewer than 3 leading folders to strip");
}

TEST(PatchPlanning, PreviewTextsStayWithinTheirBudget) {
  file_io::ScratchFolder scratch;
  // Two bytes short of 5 MiB, so that with "a" and its newline in front the file is exactly 5 MiB,
  // above the 4 MiB limit for one text. The patch itself still applies.
  const std::string five_mib(5 * 1024 * 1024 - 2, 'x');
  scratch.write("t/big.txt", "a\n" + five_mib);
  const Plan big = planned(modify_patch("big.txt", "a", "b"), scratch / "t");
  EXPECT_TRUE(big.preview.files[0].contents_omitted);
  EXPECT_FALSE(big.preview.files[0].original.has_value());

  std::string patch;
  // With the first line and the last newline each file has 3,145,731 bytes. Five pairs of texts
  // take 31,457,310 bytes of the budget, and the 2,097,122 left are too few for a sixth pair.
  const std::string three_mib(3 * 1024 * 1024, 'y');
  for (int i = 0; i < 7; ++i) {
    scratch.write(fmt::format("t/f{}.txt", i), "a\n" + three_mib + "\n");
    patch += modify_patch(fmt::format("f{}.txt", i), "a", "b");
  }
  const Plan many = planned(patch, scratch / "t");
  // Each file's two texts take about 6 MiB: five fit in 32 MiB, the sixth and seventh do not.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(many.preview.files[static_cast<std::size_t>(i)].contents_omitted, i >= 5) << i;

  PlanOptions writing_only;
  // The texts are absent because the caller did not ask for them, which is not the same as
  // omitted: the marks must match those of the full preview.
  writing_only.keep_texts = false;
  const Plan lean = planned(patch, scratch / "t", std::nullopt, writing_only);
  EXPECT_FALSE(lean.preview.files[0].original.has_value());
  EXPECT_FALSE(lean.preview.files[0].contents_omitted);
  EXPECT_TRUE(lean.preview.files[6].contents_omitted);
  // The original is released, but the patched text stays in the planned file, since a caller that
  // writes needs it.
  EXPECT_TRUE(lean.files[0].original_text.empty());
  EXPECT_EQ(lean.files[0].patched_text.substr(0, 2), "b\n");
}

// A trailing slash and a final ".." are passed over, and the root, which has no normal component,
// comes back whole.
TEST(PatchPlanning, FileNames) {
  EXPECT_EQ(file_name("a/b/c.txt"), "c.txt");
  EXPECT_EQ(file_name("src/"), "src");
  EXPECT_EQ(file_name("/"), "/");
  EXPECT_EQ(file_name("a/.."), "a");
}

}  // namespace
}  // namespace quorvel::patch
