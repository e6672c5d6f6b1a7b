/*
 * Covers the wording of the patch summary and the size limit on a patch file. The first test fills
 * a preview by hand and compares the text patch_summary returns under different flags, without
 * touching files. The second runs apply_patch_outcome on files in a scratch folder, one exactly at
 * the limit and then one byte above it.
 */
#include "face/cli/patch_application.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::cli {
namespace {

domain::PatchHunkResult hunk_result(std::uint64_t index, std::string status, std::string description) {
  domain::PatchHunkResult hunk;
  hunk.index = index;
  hunk.header = "@@ -1 +1 @@";
  hunk.status = std::move(status);
  hunk.description = std::move(description);
  return hunk;
}

// The three files show the three shapes of a file line: a rename without hunks, a file with one
// failed hunk, and a refused file. The totals are set by hand because patch_summary prints them as
// given.
TEST(PatchSummary, FilesHunksNotesTotalsAndStatusLines) {
  domain::PatchPreview preview;
  preview.target_is_folder = true;
  preview.strip = 2;
  domain::PatchFilePreview renamed;
  renamed.path = "new\x1b[31m.txt";
  renamed.old_path = "old.txt";
  renamed.operation = "rename";
  domain::PatchFilePreview partial;
  partial.path = "p.txt";
  partial.operation = "modify";
  partial.hunks = {hunk_result(1, "applied", "Applied at line 1."), hunk_result(2, "failed", "Failed: nope.")};
  domain::PatchFilePreview refused;
  refused.path = "r.txt";
  refused.operation = "create";
  refused.problem = "Refused\nhere";
  preview.files = {renamed, partial, refused};
  preview.notes = {"a note"};
  preview.total_hunks = 2;
  preview.applied_hunks = 1;
  preview.failed_hunks = 1;
  preview.failed_files = 1;

  // The flags change only what follows the totals, so this part is shared by the next three
  // comparisons.
  const std::string expected_files =
      "old.txt \u2192 new\u241b[31m.txt: renamed, 0 hunks applied\n"
      "p.txt: modified, 1 hunk applied, 1 FAILED\n"
      "  hunk 1 @@ -1 +1 @@: Applied at line 1.\n"
      "  hunk 2 @@ -1 +1 @@: Failed: nope.\n"
      "r.txt: FAILED: Refused\u21b5here\n"
      "note: a note\n"
      "patch: 1 of 2 hunks applied to 3 files; 1 hunk failed; 1 file could not be changed (strip 2)\n";
  EXPECT_EQ(patch_summary(preview, {}, false, false, false),
            expected_files +
                "Nothing was written because not everything applies; --reject applies the rest and writes the failed "
                "hunks to .rej files.\n");
  EXPECT_EQ(patch_summary(preview, {}, false, true, false), expected_files + "Dry run: nothing was written.\n");
  // With reject files asked for, neither of the "Nothing was written" lines may appear.
  EXPECT_EQ(patch_summary(preview, {"p.txt.rej"}, true, false, true),
            expected_files + "Failed hunks written to p.txt.rej\n");
  // The totals line now differs from the shared text, so only its end and the line after it are
  // searched for.
  preview.strip_detected = true;
  preview.applied_hunks = 0;
  EXPECT_NE(patch_summary(preview, {}, false, false, false).find("(strip 2, detected)\nNothing was written because no hunk applies.\n"),
            std::string::npos);
}

TEST(PatchApplicationCommand, PatchesUpTo256MegabytesAreRead) {
  file_io::ScratchFolder scratch;
  const auto target = scratch.write("notes.txt", "a\n");
  // Sparse files: their size is what counts, and NUL bytes are no text.
  const auto exact = scratch / "exact.diff";
  { std::ofstream(exact) << ""; }
  std::filesystem::resize_file(exact, 268'435'456);
  arguments::ApplyPatchOptions options;
  options.patch = exact.string();
  options.target = target.string();
  // At exactly the limit the size check lets the file through; the complaint about its content
  // proves that it was read.
  const auto read = apply_patch_outcome(options);
  EXPECT_EQ(read.exit_code, 2);
  EXPECT_EQ(read.standard_error, "Quorvel: " + exact.string() + ": the patch is not a text file\n");

  // One byte more is refused for its size, with a different message.
  std::filesystem::resize_file(exact, 268'435'457);
  const auto refused = apply_patch_outcome(options);
  EXPECT_EQ(refused.standard_error,
            "Quorvel: " + exact.string() + ": the patch is larger than 256 MB, the largest read\n");
}

}  // namespace
}  // namespace quorvel::cli
