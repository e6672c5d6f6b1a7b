/*
 * Checks hunk placement on small texts, and the helpers around it on scratch files. The placement
 * tests parse a patch with read_hunks, run it through applied_to and compare the hunk results, the
 * patched text or the rejected hunks, often down to the wording shown to the user. Separate tests
 * cover line comparison and search, mode bits, atomic writing and the reading of targets. Line
 * numbers in the results count from 1, while positions in the search tests count from 0.
 */
#include "engines/patch/apply_hunks.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/file_io/scratch_test_support.hpp"
#include "engines/patch/hunks.hpp"
#include "engines/patch/patch_test_support.hpp"
#include "engines/patch/writing.hpp"

namespace quorvel::patch {
namespace {

using testing::applied_to;
using testing::read_hunks;

// Both ends are included: (1, 30) gives thirty lines. With from above to, the text is empty.
std::string numbered_lines(int from, int to, std::string_view ending = "\n") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + std::string(ending);
  return out;
}

TEST(HunkApplication, AHunkFoundLaterIsAppliedWithItsOffsetAndMovesTheNextOne) {
  // The file has three extra lines at the top: both hunks stand three lines lower.
  const std::string file = "extra a\nextra b\nextra c\n" + numbered_lines(1, 30);
  const auto patch = read_hunks(
      "@@ -10,3 +10,3 @@\n line 10\n-line 11\n+LINE 11\n line 12\n"
      "@@ -20,3 +20,3 @@\n line 20\n-line 21\n+LINE 21\n line 22\n");
  const PlannedFile result = applied_to(file, *patch);
  ASSERT_EQ(result.preview.hunks.size(), 2U);
  const auto& first = result.preview.hunks[0];
  EXPECT_EQ(first.status, "offset");
  EXPECT_EQ(first.line, 13U);
  EXPECT_EQ(first.offset, 3);
  EXPECT_EQ(first.description, "Applied at line 13, 3 lines below where the patch expected it.");
  EXPECT_EQ(result.preview.hunks[1].line, 23U);
  EXPECT_EQ(result.preview.hunks[1].offset, 3);
  // The file's status only tells whether hunks failed; an offset does not keep it from being
  // "applied".
  EXPECT_EQ(result.preview.status, "applied");
  EXPECT_NE(result.patched_text.find("LINE 11\nline 12"), std::string::npos);
  EXPECT_EQ(result.original_text, file);
}

TEST(HunkApplication, OffsetsAboveAndOfOneLine) {
  const std::string file = numbered_lines(1, 20);
  const auto patch = read_hunks("@@ -6,2 +6,2 @@\n line 5\n-line 6\n+six\n");
  const auto result = applied_to(file, *patch);
  EXPECT_EQ(result.preview.hunks[0].offset, -1);
  EXPECT_EQ(result.preview.hunks[0].description, "Applied at line 5, 1 line above where the patch expected it.");
}

TEST(HunkApplication, EquidistantCandidatesGoToTheLaterOne) {
  const std::string file = "x\nsame\ny\nz\nw\nsame\nv\n";
  // Expected at line 4 (index 3); "same" stands two lines before and two after.
  const auto patch = read_hunks("@@ -4 +4 @@\n-same\n+changed\n");
  const auto result = applied_to(file, *patch);
  EXPECT_EQ(result.preview.hunks[0].line, 6U);
  EXPECT_EQ(result.patched_text, "x\nsame\ny\nz\nw\nchanged\nv\n");
}

TEST(HunkApplication, CrlfFilesTakeLfPatchesLooselyAndKeepTheirEndings) {
  const auto patch = read_hunks("@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
  const auto result = applied_to("a\r\nb\r\nc\r\n", *patch);
  const auto& hunk = result.preview.hunks[0];
  // A loose match does not show in the status, only in line_endings_adapted and the description.
  EXPECT_EQ(hunk.status, "applied");
  EXPECT_TRUE(hunk.line_endings_adapted);
  EXPECT_EQ(hunk.description,
            "Applied at line 1. Its lines were matched apart from their line endings or a byte order mark, and added "
            "with the file's own line endings.");
  EXPECT_EQ(result.patched_text, "a\r\nB\r\nc\r\n");

  // As many LF as CRLF lines: added lines get a plain line feed.
  const auto even = applied_to("a\r\nb\nc\r\nd\n", *read_hunks("@@ -1,2 +1,3 @@\n a\n+new\n b\n"));
  // Two of the four lines end in CRLF, and 4 < 4 is false, so "new" gets a plain line feed. The
  // context line "a" still keeps its carriage return, as it is copied from the file.
  EXPECT_EQ(even.patched_text, "a\r\nnew\nb\nc\r\nd\n");
  EXPECT_TRUE(even.preview.hunks[0].line_endings_adapted);
}

TEST(HunkApplication, AByteOrderMarkMatchesLooselyAndStays) {
  const auto result = applied_to("\xEF\xBB\xBF" "first\nsecond\n", *read_hunks("@@ -1,2 +1,2 @@\n first\n-second\n+2nd\n"));
  // The mark survives because the first line is context and is written from the file, not from the
  // patch.
  EXPECT_EQ(result.patched_text, "\xEF\xBB\xBF" "first\n2nd\n");
  EXPECT_TRUE(result.preview.hunks[0].line_endings_adapted);
}

TEST(HunkApplication, FuzzLeavesUnchangedLinesAtTheEndsUnchecked) {
  const std::string file = "a\nb\nc\nd\ne\nf\ng\n";
  const auto one = applied_to(file, *read_hunks("@@ -2,5 +2,5 @@\n X\n c\n-d\n+D\n e\n Y\n"));
  EXPECT_EQ(one.preview.hunks[0].status, "fuzz");
  EXPECT_EQ(one.preview.hunks[0].fuzz, 1U);
  EXPECT_EQ(one.preview.hunks[0].line, 2U);
  EXPECT_EQ(one.preview.hunks[0].description,
            "Applied at line 2, without checking 1 line of unchanged lines at its ends (fuzz 1).");
  EXPECT_EQ(one.patched_text, "a\nb\nc\nD\ne\nf\ng\n");

  const auto two = applied_to(file, *read_hunks("@@ -1,7 +1,7 @@\n X\n X\n c\n-d\n+D\n e\n Y\n Y\n"));
  EXPECT_EQ(two.preview.hunks[0].fuzz, 2U);
  EXPECT_EQ(two.preview.hunks[0].description,
            "Applied at line 1, without checking 2 lines of unchanged lines at its ends (fuzz 2).");
  EXPECT_EQ(two.patched_text, "a\nb\nc\nD\ne\nf\ng\n");

  // Context at one end only: lines are left out at that end alone.
  const auto one_end = applied_to(file, *read_hunks("@@ -4,3 +4,3 @@\n-d\n+D\n e\n Z\n"));
  EXPECT_EQ(one_end.preview.hunks[0].fuzz, 1U);
  EXPECT_EQ(one_end.preview.hunks[0].line, 4U);
  EXPECT_EQ(one_end.patched_text, "a\nb\nc\nD\ne\nf\ng\n");
}

TEST(HunkApplication, ChangesAlreadyThereFailAsAlreadyApplied) {
  const auto adds = read_hunks("@@ -1,2 +1,3 @@\n a\n+new\n b\n");
  const auto once = applied_to("a\nb\nc\n", *adds);
  EXPECT_EQ(once.patched_text, "a\nnew\nb\nc\n");
  // "a" and "b" are no longer neighbours, and fuzz cannot help, since leaving out both would leave
  // nothing to compare. The search fails, and the new side "a", "new", "b" is then found in the
  // file.
  const auto twice = applied_to(once.patched_text, *adds);
  EXPECT_EQ(twice.preview.hunks[0].status, "failed");
  EXPECT_EQ(twice.preview.hunks[0].description, "Failed: its changes are already in the file.");
  EXPECT_EQ(twice.patched_text, once.patched_text);

  // The same path for a removal: "b" is missing at every fuzz, while the new side "a", "c" is
  // present.
  const auto removes = applied_to("a\nc\n", *read_hunks("@@ -1,3 +1,2 @@\n a\n-b\n c\n"));
  EXPECT_EQ(removes.preview.hunks[0].description, "Failed: its changes are already in the file.");

  const auto top = read_hunks("@@ -0,0 +1,2 @@\n+one\n+two\n");
  EXPECT_EQ(applied_to("", *top).patched_text, "one\ntwo\n");
  // Without old lines the hunk can be placed at the top, so here it is the comparison with the
  // lines standing there that makes it fail.
  EXPECT_EQ(applied_to("one\ntwo\nrest\n", *top).preview.hunks[0].description,
            "Failed: its changes are already in the file.");
}

TEST(HunkApplication, MissingLinesFailNearTheirLine) {
  const auto result = applied_to("a\nb\n", *read_hunks("@@ -7,2 +7,2 @@\n x\n-y\n+z\n"));
  EXPECT_EQ(result.preview.hunks[0].description, "Failed: the lines it changes were not found near line 7.");
  EXPECT_EQ(result.preview.status, "failed");
  // With every hunk failed the patched text is a plain copy of the original.
  EXPECT_EQ(result.patched_text, "a\nb\n");
  EXPECT_EQ(result.rejected_hunks, std::vector<std::string>{"@@ -7,2 +7,2 @@\n x\n-y\n+z\n"});
}

TEST(HunkApplication, LinesWithoutLineFeeds) {
  // The marker line belongs to the added "c", so the result ends without a line feed.
  const auto ends_open = applied_to("a\nb\n", *read_hunks("@@ -2 +2,2 @@\n b\n+c\n\\ No newline at end of file\n"));
  EXPECT_EQ(ends_open.patched_text, "a\nb\nc");
  const auto after_open = applied_to("a\nb", *read_hunks("@@ -2,0 +3 @@\n+c\n"));
  EXPECT_EQ(after_open.patched_text, "a\nb\nc\n");
  const auto crlf_after_open = applied_to("a\r\nb", *read_hunks("@@ -2,0 +3 @@\n+c\r\n"));
  // The only ended line is CRLF, and 1 < 2 makes that the file's ending, so "b" is closed with
  // CRLF before the new line.
  EXPECT_EQ(crlf_after_open.patched_text, "a\r\nb\r\nc\r\n");
}

TEST(HunkApplication, OneFailedHunkOfThreeLeavesTheFilePartial) {
  const std::string file = numbered_lines(1, 30);
  const auto patch = read_hunks(
      "@@ -2,3 +2,3 @@\n line 2\n-line 3\n+THREE\n line 4\n"
      "@@ -12,3 +12,3 @@\n nothing\n-like\n+this\n here\n"
      "@@ -25,3 +25,3 @@\n line 25\n-line 26\n+TWENTY-SIX\n line 27\n");
  const auto result = applied_to(file, *patch);
  EXPECT_EQ(result.preview.status, "partial");
  // The failed middle hunk leaves the search state as it was, so the third is still found at its
  // own place.
  ASSERT_EQ(result.rejected_hunks.size(), 1U);
  EXPECT_TRUE(result.rejected_hunks[0].starts_with("@@ -12,3 +12,3 @@\n"));
  EXPECT_NE(result.patched_text.find("THREE"), std::string::npos);
  EXPECT_NE(result.patched_text.find("TWENTY-SIX"), std::string::npos);
}

TEST(HunkApplication, WholeFileRejectionsAndRefusals) {
  const auto patch = read_hunks("@@ -1 +1 @@\n-a\n+b\n@@ -5 +5 @@\n-c\n+d\n");
  PlannedFile file;
  // The problem has to be set first; without one reject_whole_file returns at once.
  file.preview.problem = "refused";
  reject_whole_file(file, patch->sections[0].hunks);
  ASSERT_EQ(file.preview.hunks.size(), 2U);
  EXPECT_EQ(file.preview.hunks[1].index, 2U);
  EXPECT_EQ(file.preview.hunks[1].header, "@@ -5 +5 @@");
  EXPECT_EQ(file.preview.hunks[1].description, "Failed: the file could not be changed.");
  EXPECT_EQ(file.rejected_hunks.size(), 2U);

  PlannedFile placed = applied_to("a\n", *read_hunks("@@ -1 +1 @@\n-a\n+b\n"));
  refuse(placed, "no");
  EXPECT_EQ(placed.preview.problem, "no");
  EXPECT_EQ(placed.preview.hunks[0].status, "failed");
  EXPECT_FALSE(placed.preview.hunks[0].line.has_value());
  EXPECT_TRUE(placed.rejected_hunks.empty()) << "refuse leaves the reject list as it was";
}

TEST(HunkSearch, LooseSamenessAndTheLineIndex) {
  EXPECT_TRUE(hunks::same("a\r", "a", true));
  EXPECT_FALSE(hunks::same("a\r", "a", false));
  EXPECT_TRUE(hunks::same("\xEF\xBB\xBF" "a", "a\r", true));
  // Loose comparison drops one carriage return at most, so a second one still counts as a
  // difference.
  EXPECT_FALSE(hunks::same("a\r\r", "a", true));
  // Cut into "x", "y", "x\r", "z" and an unended "x". Exact "x" stands at 0 and 4; loosely, 2
  // joins them.
  const std::string text = "x\ny\nx\r\nz\nx";
  const auto lines = hunks::cut_lines(text);
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_FALSE(lines[4].newline);
  hunks::LineIndex index(lines);
  EXPECT_EQ(index.positions("x", false).size(), 2U);
  EXPECT_EQ(index.positions("x", true).size(), 3U);
  EXPECT_TRUE(index.positions("missing", false).empty());
  const std::vector<std::string_view> old_lines = {"x", "z"};
  EXPECT_EQ(hunks::find(lines, index, old_lines, 0, 0, false), std::nullopt);
  // Only the "x\r" at index 2 has "z" after it, so the pair is found loosely and not exactly.
  EXPECT_EQ(hunks::find(lines, index, old_lines, 0, 0, true), 2U);
  EXPECT_EQ(hunks::find(lines, index, old_lines, 0, 3, true), std::nullopt) << "not before the first allowed line";
}

TEST(PatchWriting, ModeBitsFollowGitsRule) {
  file_io::ScratchFolder scratch;
  const auto file = scratch.write("f", "x");
  ::chmod(file.c_str(), 0640);
  // Execute bits are added only where the old file has read bits: 0640 is readable for owner and
  // group, which gives 0750 and leaves others with nothing.
  EXPECT_EQ(mode_bits(file, "100755"), 0750U);
  ::chmod(file.c_str(), 0755);
  EXPECT_EQ(mode_bits(file, "100644"), 0644U);
  // Without an old file there are no bits to build on, and the mode in the patch decides; without
  // that too, 0644 is used.
  EXPECT_EQ(mode_bits(std::nullopt, "100755"), 0755U);
  EXPECT_EQ(mode_bits(std::nullopt, std::nullopt), 0644U);
  EXPECT_EQ(mode_bits(file, "120000"), 0755U);
  set_mode(file, std::nullopt, "100755");
  struct stat status {};
  ::stat(file.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0755U);
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  return names;
}

TEST(PatchWriting, WritesAtomicallyAndLeavesNoTemporaryFile) {
  file_io::ScratchFolder scratch;
  const auto target = scratch / "t.txt";
  ASSERT_TRUE(write_atomically(target, "new\n", 0600).has_value());
  EXPECT_EQ(file_io::file_content(target), "new\n");
  struct stat status {};
  ::stat(target.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0600U);
  ASSERT_TRUE(write_atomically(target, "newer\n").has_value());
  EXPECT_EQ(file_io::file_content(target), "newer\n");

  // With Replacing::refused an existing target is an error that carries EEXIST, so a caller can
  // tell it from other failures.
  auto refused = write_atomically(target, "other\n", 0644, Replacing::refused);
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().io_error().has_value());
  EXPECT_EQ(refused.error().io_error()->os_number, EEXIST);
  EXPECT_EQ(file_io::file_content(target), "newer\n");
  // After two writes and one refusal only the target is left, so none of the three left a
  // temporary file behind.
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"t.txt"});

  // The parent folder is not created on the way; its absence comes back as an Io error.
  auto missing = write_atomically(scratch / "no" / "such.txt", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), errors::AppError::Kind::Io);
}

TEST(PatchWriting, ReadTargetRefusesLargeAndBinaryFiles) {
  file_io::ScratchFolder scratch;
  const auto large = scratch / "large.txt";
  { std::ofstream(large) << "x"; }
  // Growing the file to one byte over the limit tests the size check without writing that much
  // data.
  std::filesystem::resize_file(large, largest_target + 1);
  EXPECT_EQ(std::get<std::string>(read_target(large)), "The file is larger than 64 MiB, the largest a patch is applied to");
  // The explicit length is needed because the text starts with a zero byte, at which a plain
  // literal would already end.
  const auto binary = scratch.write("b.bin", std::string("\0\1\2\3", 4));
  EXPECT_EQ(std::get<std::string>(read_target(binary)), "The file is not a text file, so a patch cannot change it");
  const auto text = scratch.write("t.txt", "caf\xC3\xA9\n");
  const auto read = std::get<TargetText>(read_target(text));
  EXPECT_EQ(read.text, "caf\xC3\xA9\n");
  EXPECT_EQ(read.encoding, "UTF-8");
  EXPECT_EQ(read.fingerprint.size(), 64U);
  // The wording depends on the system's error, so only the presence of a sentence is checked.
  EXPECT_FALSE(std::get<std::string>(read_target(scratch / "missing.txt")).empty());
}

}  // namespace
}  // namespace quorvel::patch
