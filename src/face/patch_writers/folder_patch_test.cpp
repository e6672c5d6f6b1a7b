/*
 * Checks the git patch output at two levels. The quoting and section tests call `quoted_name` and
 * `file_section` directly on sides built by hand, so they need no disk. The folder tests write `L`
 * and `R` trees into a scratch folder, run `folder_patch_of` on them and compare the header and
 * body as text. Expected patches are mostly spelled out byte for byte, so a change of wording,
 * order or spacing in the writer shows up here.
 */
#include "face/patch_writers/folder_patch.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "base/file_io/scratch_test_support.hpp"
#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch::generate {
namespace {

// Puts the same string in `contents` and `text`, as a side read from a text file has it.
Side text_side(std::string text, std::string mode = "100644") { return Side{text, text, std::move(mode), false}; }
// The absent `text` is what makes `file_section` take the binary path; the bytes themselves stay
// in `contents`.
Side binary_side(std::string bytes) { return Side{std::move(bytes), std::nullopt, "100644", false}; }

// Returns a value, so it cannot use the ASSERT macros, which need a void function. A failure is
// recorded by EXPECT and gives an empty string, which the callers' own checks then see.
std::string folder_patch(const file_io::ScratchFolder& scratch, const std::optional<std::set<std::string>>& reviewed = {}) {
  auto patch = folder_patch_of(scratch / "L", "L", scratch / "R", "R", {}, reviewed);
  EXPECT_TRUE(patch.has_value()) << (patch ? "" : patch.error().message());
  if (!patch) return std::string();
  auto text = patch->text();
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

TEST(FolderPatchNames, QuotingAndLabels) {
  struct Case {
    std::string_view name;
    std::string_view quoted;
  };
  // Control characters with a C letter escape use it, the others three octal digits for each byte:
  // 0x1b is 033. U+0085 is a control character of two UTF-8 bytes, C2 85, hence \302\205, while
  // the é shows that being outside ASCII is no reason to quote.
  for (const Case& c : {Case{"a/plain.txt", "a/plain.txt"}, Case{"a/sp ace.txt", "a/sp ace.txt"},
                        Case{"a/tab\tname", "\"a/tab\\tname\""}, Case{"a/nl\nname", "\"a/nl\\nname\""},
                        Case{"a/cr\rname", "\"a/cr\\rname\""}, Case{"a/quo\"te", "\"a/quo\\\"te\""},
                        Case{"a/back\\slash", "\"a/back\\\\slash\""}, Case{"a/esc\x1b", "\"a/esc\\033\""},
                        Case{"a/del\x7f", "\"a/del\\177\""}, Case{"a/nel\u0085", "\"a/nel\\302\\205\""},
                        Case{"a/caf\u00e9", "a/caf\u00e9"}})
    EXPECT_EQ(quoted_name(c.name), c.quoted) << c.name;
}

TEST(FolderPatchSections, TextModesAndCreations) {
  EXPECT_EQ(file_section("x.txt", text_side("a\nb\n"), text_side("a\nc\n")).text,
            "diff --git a/x.txt b/x.txt\n--- a/x.txt\n+++ b/x.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  // A range of one line drops its count, so the right side is `+1` and not `+1,1`; the absent side
  // is `-0,0` and its name is /dev/null.
  EXPECT_EQ(file_section("n.txt", std::nullopt, text_side("new\n")).text,
            "diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1 @@\n+new\n");
  EXPECT_EQ(file_section("d.txt", text_side("old\n"), std::nullopt).text,
            "diff --git a/d.txt b/d.txt\ndeleted file mode 100644\n--- a/d.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-old\n");
  // An empty file has no lines to add, so the section ends after the mode line, with neither name
  // lines nor a hunk.
  EXPECT_EQ(file_section("empty", std::nullopt, text_side("")).text, "diff --git a/empty b/empty\nnew file mode 100644\n");
  EXPECT_EQ(file_section("run.sh", text_side("x\n"), text_side("x\n", "100755")).text,
            "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n");
  EXPECT_TRUE(file_section("same", text_side("x\n"), text_side("x\n")).text.empty());
  // A name with a space is not quoted; a tab after it on the `---` and `+++` lines marks where it
  // ends. The `diff --git` line gets no tab.
  EXPECT_EQ(file_section("sp ace.txt", text_side("a\n"), text_side("b\n")).text,
            "diff --git a/sp ace.txt b/sp ace.txt\n--- a/sp ace.txt\t\n+++ b/sp ace.txt\t\n@@ -1 +1 @@\n-a\n+b\n");
  // The `a/` and `b/` prefixes go inside the quotes, since they are part of the quoted name.
  EXPECT_EQ(file_section("t\tq\"", text_side("a\n"), text_side("b\n")).text,
            "diff --git \"a/t\\tq\\\"\" \"b/t\\tq\\\"\"\n--- \"a/t\\tq\\\"\"\n+++ \"b/t\\tq\\\"\"\n@@ -1 +1 @@\n-a\n+b\n");
}

TEST(FolderPatchSections, LinksBinaryAndLargeFiles) {
  // A link's target has no line break at its end, so both hunk lines below are followed by the "No
  // newline" marker.
  const Side old_link{"one", "one", "120000", false};
  const Side new_link{"two", "two", "120000", false};
  EXPECT_EQ(file_section("ln", old_link, new_link).text,
            "diff --git a/ln b/ln\n--- a/ln\n+++ b/ln\n@@ -1 +1 @@\n-one\n\\ No newline at end of file\n+two\n"
            "\\ No newline at end of file\n");
  EXPECT_TRUE(file_section("ln", std::nullopt, new_link).text.starts_with("diff --git a/ln b/ln\nnew file mode 120000\n"));

  // The lengths are given because the bytes start with a zero, at which a plain C string would
  // end.
  const std::string old_bytes("\0old", 4);
  const std::string new_bytes("\0new!", 5);
  const Section binary = file_section("b.bin", binary_side(old_bytes), binary_side(new_bytes));
  EXPECT_TRUE(binary.binary);
  // The new bytes come first and the old ones second: the second literal is what lets git apply
  // the patch in reverse. The index line ends with the mode because no other line of this section
  // states it.
  EXPECT_EQ(binary.text, "diff --git a/b.bin b/b.bin\nindex " + binary::blob_id(old_bytes) + ".." +
                             binary::blob_id(new_bytes) + " 100644\nGIT binary patch\n" + binary::literal(new_bytes) +
                             binary::literal(old_bytes));
  // The absent side's id is forty zeros, and the index line carries no mode, as the "new file
  // mode" line already has it.
  const Section created = file_section("c.bin", std::nullopt, binary_side(new_bytes));
  EXPECT_TRUE(created.text.find("index 0000000000000000000000000000000000000000.." + binary::blob_id(new_bytes) +
                                "\nGIT binary patch\n") != std::string::npos);
  EXPECT_TRUE(created.text.ends_with(binary::literal(new_bytes) + binary::literal("")));

  // For a large side `contents` stands for a SHA-256 of 64 hexadecimal digits, so comparing
  // `contents` still tells changed files from equal ones.
  const Side large_old{std::string(64, 'a'), std::nullopt, "100644", true};
  const Side large_new{std::string(64, 'b'), std::nullopt, "100644", true};
  const Section left_out = file_section("big", large_old, large_new);
  EXPECT_TRUE(left_out.left_out);
  EXPECT_TRUE(left_out.text.empty());
  EXPECT_FALSE(file_section("big", large_old, large_old).left_out) << "equal large files drop out as unchanged";
}

TEST(FolderPatch, IdenticalFoldersGiveTheHeaderAlone) {
  file_io::ScratchFolder scratch;
  scratch.write("L/a.txt", "same\n");
  scratch.write("R/a.txt", "same\n");
  EXPECT_EQ(folder_patch(scratch),
            "Quorvel patch: L \u2194 R\n0 files changed. Apply it to the left folder with `git apply` or "
            "`patch -p1`.\n\n");
}

TEST(FolderPatch, SectionsInNaturalOrderWithoutVersionControlFolders) {
  file_io::ScratchFolder scratch;
  scratch.write("L/file10.txt", "a\n");
  scratch.write("R/file10.txt", "b\n");
  scratch.write("R/file2.txt", "new\n");
  // The two config files differ in content and in the case of their folder's name, so either
  // spelling must be skipped for them to stay out of the count.
  scratch.write("L/.git/config", "x\n");
  scratch.write("R/.GIT/config", "y\n");
  scratch.write("R/.quorvel-backups/old.txt", "y\n");
  scratch.write("R/bin.dat", std::string("\0\1\2", 3));
  const std::string patch = folder_patch(scratch);
  // The three are bin.dat, file2.txt and file10.txt. One binary section is enough to change the
  // advice about `patch -p1`.
  EXPECT_TRUE(patch.starts_with("Quorvel patch: L \u2194 R\n3 files changed. Apply it to the left folder with `git "
                                "apply`, or with `patch -p1`, which leaves out the 1 binary file.\n\n"
                                "diff --git a/bin.dat b/bin.dat\nnew file mode 100644\nindex "))
      << patch;
  // Natural order compares 2 with 10 as numbers; plain byte order would put file10.txt first.
  EXPECT_LT(patch.find("a/file2.txt"), patch.find("a/file10.txt"));
  EXPECT_EQ(patch.find("config"), std::string::npos);
  EXPECT_EQ(patch.find("backups"), std::string::npos);
}

TEST(FolderPatch, ReviewedEntriesOnly) {
  file_io::ScratchFolder scratch;
  scratch.write("L/docs/a.txt", "a\n");
  scratch.write("R/docs/a.txt", "b\n");
  scratch.write("L/src/b.txt", "a\n");
  scratch.write("R/src/b.txt", "b\n");
  // A folder's path with its trailing slash selects the entries beneath it, here docs/a.txt.
  const std::string patch = folder_patch(scratch, std::set<std::string>{"docs/"});
  EXPECT_TRUE(patch.starts_with("Quorvel patch: L \u2194 R\n1 file changed, only those marked reviewed. Apply")) << patch;
  EXPECT_NE(patch.find("a/docs/a.txt"), std::string::npos);
  EXPECT_EQ(patch.find("src/b.txt"), std::string::npos);
  // An empty set is not the same as no set: it selects nothing, and the header still says that the
  // patch is restricted.
  EXPECT_TRUE(folder_patch(scratch, std::set<std::string>{}).starts_with(
      "Quorvel patch: L \u2194 R\n0 files changed, only those marked reviewed."));
}

// Names and labels in the header cannot start lines of their own: a patch reader would take
// them for sections the patch never shows.
TEST(FolderPatch, LeftOutFilesAreNamedQuotedAndLabelsStayOnTheirLine) {
  file_io::ScratchFolder scratch;
  // One byte past the limit, 16777217, is the smallest size that is left out.
  const std::string large(largest_patched_file + 1, 'x');
  scratch.write("L/big one.bin", large);
  // The sides must differ, as equal large files count as unchanged and would not be listed.
  scratch.write("R/big one.bin", large + "y");
  const std::string odd = "odd\ndiff --git a/x b/x";
  scratch.write("L/" + odd, large);
  scratch.write("R/" + odd, "z" + large);
  auto patch = folder_patch_of(scratch / "L", "left\nside", scratch / "R", "right\r", {}, std::nullopt);
  ASSERT_TRUE(patch.has_value()) << patch.error().message();
  // Left-out files are counted apart from the changed ones, hence "0 files changed". Names follow
  // the quoting rule, so `big one.bin` stays bare, while labels have their control characters
  // escaped without quotes around them.
  EXPECT_EQ(patch->text(),
            "Quorvel patch: left\\nside \u2194 right\\r\n0 files changed; 2 files larger than 16 MiB are left out, to "
            "be copied: big one.bin, \"odd\\ndiff --git a/x b/x\". Apply it to the left folder with `git apply` or "
            "`patch -p1`.\n\n");
}

// Past its memory limit the body waits in a temporary file, and the patch is the same.
TEST(FolderPatch, ABodyPastItsLimitIsTheSamePatch) {
  file_io::ScratchFolder scratch;
  for (int i = 0; i < 40; ++i) {
    scratch.write("L/f" + std::to_string(i) + ".txt", "one\ntwo\nthree\n");
    scratch.write("R/f" + std::to_string(i) + ".txt", "one\n2\nthree\n");
  }
  scratch.write("R/new.bin", std::string("\0\1\2", 3));
  const std::string in_memory = folder_patch(scratch);
  // The limit is 100 bytes, which the forty `diff --git` lines alone exceed.
  auto spilled = folder_patch_of(scratch / "L", "L", scratch / "R", "R", {}, std::nullopt, 100);
  ASSERT_TRUE(spilled.has_value());
  // Without this check the comparison below could pass with both bodies held in memory.
  EXPECT_TRUE(spilled->body.spilled());
  EXPECT_EQ(spilled->text(), in_memory);
  EXPECT_TRUE(in_memory.starts_with("Quorvel patch: L \u2194 R\n41 files changed."));
  const std::filesystem::path written = scratch / "written.patch";
  {
    auto out = file_io::File::open(written, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(out);
    // Runs after `text()` has already read the body, so it also shows that reading a spilled body
    // does not use it up.
    ASSERT_TRUE(spilled->write_to(out->fd()));
  }
  EXPECT_EQ(file_io::file_content(written), in_memory);
}

TEST(FolderPatch, FailuresNameThePath) {
  file_io::ScratchFolder scratch;
  scratch.write("L/a.txt", "a\n");
  scratch.write("file", "x\n");
  auto refused = folder_patch_of(scratch / "L", "L", scratch / "file", "file", {}, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), errors::AppError::Kind::ExportFailed);
  EXPECT_EQ(refused.error().describe(), "The report could not be exported: A patch is made from two folders, and " +
                                           (scratch / "file").string() + " is not a folder");

  // The skip ends the test here, after the checks on the folder error have run; root could read
  // the file despite its mode.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  scratch.write("R/a.txt", "b\n");
  ::chmod((scratch / "R/a.txt").c_str(), 0);
  // The file is still listed but cannot be opened, and the result must be an error, not a patch
  // that lacks a.txt.
  auto unreadable = folder_patch_of(scratch / "L", "L", scratch / "R", "R", {}, std::nullopt);
  EXPECT_FALSE(unreadable.has_value());
}

}  // namespace
}  // namespace quorvel::patch::generate
