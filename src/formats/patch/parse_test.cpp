/*
 * Checks the patch parser from both ends: its public helpers with single strings, and whole
 * patches through `parse`. Most whole-patch tests go through one of two helpers, one that expects
 * a single section and one that expects a `PatchFailed` error, and then look at the fields of the
 * result. The expected values fix the rules for which lines open a section, how a hunk's line
 * counts decide where its body ends, and which header lines set paths, modes and operation. The
 * last tests go the other way, writing hunks back as text and reading them again.
 */
#include "formats/patch/parse.hpp"

#include <gtest/gtest.h>

#include "formats/patch/binary/literal.hpp"

namespace quorvel::patch::parse {
namespace {

// Returns the one section of a patch that must parse. A parse error or another number of sections
// is recorded as a test failure and gives an empty `FilePatch`, so the caller's later checks still
// run on a valid object. The hunks' lines are views into `text`, so the text must outlive the
// result wherever a test reads them.
FilePatch only_section(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  if (!parsed || parsed->size() != 1) {
    ADD_FAILURE() << "one section expected";
    return {};
  }
  return std::move(parsed->front());
}

// Returns the message of a patch that must be refused. If it parses after all, the early return
// avoids calling `error()` on a result that holds a value, which is undefined behaviour.
std::string parse_error(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_FALSE(parsed.has_value());
  if (parsed) return {};
  EXPECT_EQ(parsed.error().kind(), errors::AppError::Kind::PatchFailed);
  return parsed.error().message();
}

// The context lines count on both sides, so the header's 3 and 3 come from one, two, three and
// one, TWO, three. The body has four lines in all.
constexpr std::string_view simple_patch =
    "--- a/x.txt\n"
    "+++ b/x.txt\n"
    "@@ -1,3 +1,3 @@ fn main()\n"
    " one\n"
    "-two\n"
    "+TWO\n"
    " three\n";

TEST(PatchParse, ReadsAPlainSection) {
  const FilePatch f = only_section(simple_patch);
  EXPECT_EQ(f.old_path, "a/x.txt");
  EXPECT_EQ(f.new_path, "b/x.txt");
  EXPECT_EQ(f.operation, FileOperation::modify);
  EXPECT_FALSE(f.git);
  EXPECT_EQ(f.line, 1U);
  ASSERT_EQ(f.hunks.size(), 1U);
  const Hunk& h = f.hunks[0];
  EXPECT_EQ(h.section, "fn main()");
  EXPECT_EQ(h.line, 3U);
  EXPECT_EQ(h.old_start, 1U);
  EXPECT_EQ(h.old_count, 3U);
  ASSERT_EQ(h.lines.size(), 4U);
  EXPECT_EQ(h.lines[1].kind, LineKind::removed);
  EXPECT_EQ(h.lines[2].kind, LineKind::added);
  EXPECT_EQ(h.lines[2].text, "TWO");
}

TEST(PatchParse, AByteOrderMarkIsSkipped) {
  // The three bytes are the UTF-8 byte order mark. Without skipping them the first line would not
  // start with `--- `. Comparing whole sections also shows that the mark does not shift the line
  // numbers.
  const std::string marked = "\xEF\xBB\xBF" + std::string(simple_patch);
  EXPECT_EQ(only_section(marked), only_section(simple_patch));
}

TEST(PatchParse, CrlfPatchesKeepTheirCarriageReturnsInBodyLines) {
  // Header lines lose their carriage return, or it would end up in paths and modes. Body lines
  // keep theirs because it belongs to the file's contents.
  const FilePatch f = only_section(
      "diff --git a/x b/x\r\nindex 1111111..2222222 100644\r\n--- a/x\r\n+++ b/x\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n");
  EXPECT_EQ(f.old_path, "a/x");
  EXPECT_EQ(f.new_path, "b/x");
  EXPECT_EQ(f.old_id, "1111111");
  // The single mode at the end of an `index` line stands for both sides, since it is written there
  // when the mode does not change.
  EXPECT_EQ(f.old_mode, "100644");
  EXPECT_EQ(f.new_mode, "100644");
  ASSERT_EQ(f.hunks.size(), 1U);
  EXPECT_EQ(f.hunks[0].lines[0].text, "a\r");
  // The hunk header is written with a bare newline, while each body line gets its `\r` back from
  // its own text.
  EXPECT_EQ(f.hunks[0].to_patch_text(), "@@ -1 +1 @@\n-a\r\n+b\r\n");
}

// An unquoted line with spaces is ambiguous. `a/x y b/x y` is split where both halves name the
// same path after their prefixes; `one two three` has no such split and is divided at its last
// space. Quoted sides are unescaped, so `\303\251` becomes the two UTF-8 bytes of é. When no rule
// fits, both paths stay unset but the section is still returned.
TEST(PatchParse, GitLinesNameTheirPathsByTheFirstRuleThatFits) {
  struct Case {
    std::string_view line;
    std::optional<std::string> old_path;
    std::optional<std::string> new_path;
  };
  const Case cases[] = {
      {"diff --git a/x y b/x y", "a/x y", "b/x y"},
      {"diff --git \"a/t\\tb\" \"b/t\\tb\"", "a/t\tb", "b/t\tb"},
      {"diff --git a/x b/y", "a/x", "b/y"},
      {"diff --git a/x \"b/\\303\\251\"", "a/x", "b/\u00e9"},
      {"diff --git \"a/\\101\" b/A", "a/A", "b/A"},
      {"diff --git \"unclosed b/x", std::nullopt, std::nullopt},
      {"diff --git one two three", "one two", "three"},
      {"diff --git nospacehere", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The two mode lines give each section a change of its own, so it needs no `---` and `+++`
    // lines, which would bring paths besides those of the git line.
    const FilePatch f = only_section(std::string(c.line) + "\nold mode 100644\nnew mode 100755\n");
    EXPECT_EQ(f.old_path, c.old_path) << c.line;
    EXPECT_EQ(f.new_path, c.new_path) << c.line;
    EXPECT_TRUE(f.git);
    EXPECT_EQ(f.new_mode, "100755");
  }
}

TEST(PatchParse, HeaderPathsAndTimestamps) {
  // A TAB marks the end of the path exactly, so spaces before it belong to the name. Without a
  // TAB, trailing blanks and the carriage return are trimmed.
  EXPECT_EQ(header_path("a/x y  \t2024-01-01 10:00:00"), "a/x y  ");
  EXPECT_EQ(header_path("a/x.txt   \r"), "a/x.txt");
  EXPECT_EQ(header_path("/dev/null\t1970-01-01"), std::nullopt);
  EXPECT_EQ(header_path("NUL"), std::nullopt);
  EXPECT_EQ(header_path("\"a/q\\\"uote\"\t2020"), "a/q\"uote");
  // A quote that is never closed is no C-quoted text, so the characters are taken as they stand,
  // opening quote included.
  EXPECT_EQ(header_path("\"a/open"), "\"a/open");
  // An empty path is still a path; none is kept for the null devices, whose name is matched here
  // in capitals too.
  EXPECT_EQ(header_path(""), "");
  EXPECT_EQ(header_timestamp("a/x\t 2024-01-01 10:00:00 +0100 \r"), "2024-01-01 10:00:00 +0100");
  // After a quoted path the closing quote already ends the name, so a space is enough to set off
  // the timestamp.
  EXPECT_EQ(header_timestamp("\"a/x\" 1970-01-01 00:00:00"), "1970-01-01 00:00:00");
  EXPECT_EQ(header_timestamp("a/x"), std::nullopt);
  EXPECT_EQ(header_timestamp("a/x\t   "), std::nullopt);
}

// With an offset, the local time less the offset must be exactly the epoch: 19:00 on 31 December
// less -05:00 is midnight on 1 January. Without one, the local time itself must be a possible
// quarter-hour offset, from 12 hours before midnight to 14 hours after it. So 14:00 passes, while
// 14:15, 11:45 the day before and 00:07 do not. A nonzero fraction, missing seconds or a malformed
// zone also rules a stamp out.
TEST(PatchParse, EpochTimestampsInEveryQuarterHourZone) {
  struct Case {
    std::string_view stamp;
    bool epoch;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00 +0000", true},
      {"1970-01-01 00:00:00.000000000 +0000", true},
      {"1970-01-01 00:00:00.000000001 +0000", false},
      {"1970-01-01 01:00:00 +0100", true},
      {"1970-01-01 01:00:00 +0000", false},
      {"1969-12-31 19:00:00 -0500", true},
      {"Thu Jan 1 01:00:00 1970", true},
      {"Thu Jan  1 00:00:00 1970 +0000", true},
      {"Wed Dec 31 16:00:00 1969", true},
      {"1970-01-01 00:07:00", false},
      {"1970-01-01 14:00:00", true},
      {"1970-01-01 14:15:00", false},
      {"1969-12-31 12:00:00", true},
      {"1969-12-31 11:45:00", false},
      {"1970-01-01 00:00", false},
      {"1970-01-02 00:00:00", false},
      {"1970-01-01 00:00:00 +00000", false},
      {"1970-01-01 00:00:00 UTC", false},
      {"2024-05-01 10:00:00", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_epoch(c.stamp), c.epoch) << c.stamp;
}

TEST(PatchParse, EpochTimestampsMarkCreationsAndDeletions) {
  // The epoch on the old side turns the section into a creation and drops the old path, although
  // the line names `x.txt`.
  const FilePatch added = only_section("--- x.txt\t1970-01-01 00:00:00 +0000\n+++ x.txt\t2024-01-01 00:00:00\n@@ -0,0 +1,2 @@\n+a\n+b\n");
  EXPECT_EQ(added.operation, FileOperation::add);
  EXPECT_EQ(added.old_path, std::nullopt);
  // Seven minutes past midnight fits no quarter-hour zone, so this stays a modification even
  // though its old range is `0,0`.
  const FilePatch kept = only_section("--- x.txt\t1970-01-01 00:07:00\n+++ x.txt\t2024-01-01 00:00:00\n@@ -0,0 +1,2 @@\n+a\n+b\n");
  EXPECT_EQ(kept.operation, FileOperation::modify);
  const FilePatch removed = only_section("--- x.txt\t2024-01-01\n+++ x.txt\tThu Jan 1 00:00:00 1970\n@@ -1 +0,0 @@\n-a\n");
  EXPECT_EQ(removed.operation, FileOperation::delete_);
  EXPECT_EQ(removed.new_path, std::nullopt);
  const FilePatch created = only_section("--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+a\n");
  EXPECT_EQ(created.operation, FileOperation::add);
  EXPECT_EQ(created.old_path, std::nullopt);
}

TEST(PatchParse, HunkRanges) {
  // A missing count means 1, but a comma with nothing after it is an error. A leading `-` is
  // refused too, so the caller has to take it off the old range first.
  EXPECT_EQ(hunk_header("3"), (std::pair<std::uint64_t, std::uint64_t>{3, 1}));
  EXPECT_EQ(hunk_header("+3,+2"), (std::pair<std::uint64_t, std::uint64_t>{3, 2}));
  EXPECT_EQ(hunk_header("0,0"), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(hunk_header(""), std::nullopt);
  EXPECT_EQ(hunk_header("3,"), std::nullopt);
  EXPECT_EQ(hunk_header("x"), std::nullopt);
  EXPECT_EQ(hunk_header("-3"), std::nullopt);
  // This is 2^64, one more than the largest `std::uint64_t`; it must be refused rather than wrap
  // to 0.
  EXPECT_EQ(hunk_header("18446744073709551616"), std::nullopt);
  // The context line counts on both sides and the added line only on the new one, which gives 1
  // old and 2 new lines.
  const FilePatch f = only_section("--- a\n+++ b\n@@ -3 +3,2 @@ fn main()\n x\n+y\n");
  EXPECT_EQ(f.hunks[0].old_start, 3U);
  EXPECT_EQ(f.hunks[0].old_count, 1U);
  EXPECT_EQ(f.hunks[0].new_count, 2U);
  EXPECT_EQ(f.hunks[0].section, "fn main()");
}

TEST(PatchParse, FailuresSayWhatIsWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The size case asks for 5000001 + 5000000 = 10000001 lines, one over `largest_hunk_lines`, and
  // is refused for its header alone. In the incomplete hunks ` a` counts on both sides and `-b` on
  // the old one, hence 2 of 3 and 1 of 3. A line with an unknown first character is not counted,
  // but an added line beyond the header's count is, hence "2 of its 1".
  const Case cases[] = {
      {"", "The file is not a patch: it has no `---` and `+++` file headers or `diff --git` lines"},
      {"From: someone\n---\n just notes\n",
       "The file is not a patch: it has no `---` and `+++` file headers or `diff --git` lines"},
      {"--- a\n+++ b\n@@ -1 +1\n-x\n+y\n", "Line 3 of the patch is not a valid hunk header: @@ -1 +1"},
      {"--- a\n+++ b\n@@ -1 +1 @@\r\n-x\n+y\n@@ \n", "Line 6 of the patch is not a valid hunk header: @@ "},
      {"--- a\n+++ b\n@@ -1,x +1 @@\n", "Line 3 of the patch is not a valid hunk header: @@ -1,x +1 @@"},
      {"--- a\n+++ b\n@@ -1,5000001 +1,5000000 @@\n",
       "Line 3 of the patch: the hunk is larger than a patch is read for"},
      {"--- a\n+++ b\n@@ -1,3 +1,3 @@\n a\n-b\n",
       "The hunk at line 3 of the patch is incomplete: the patch ends after 2 of its 3 original and 1 of its 3 new lines"},
      {"--- a\n+++ b\n@@ -1,2 +1,2 @@\n a\n?b\n",
       "The hunk at line 3 of the patch is incomplete: line 5 is not part of a hunk after 1 of its 2 original and 1 of its 2 new lines"},
      {"--- a\n+++ b\n@@ -1,2 +1,2 @@\n a\n\rb\n",
       "The hunk at line 3 of the patch is incomplete: line 5 is not part of a hunk after 1 of its 2 original and 1 of its 2 new lines"},
      {"--- a\n+++ b\n@@ -1,2 +1 @@\n a\n+b\n",
       "The hunk at line 3 of the patch is incomplete: line 5 adds more lines than the header counts after 1 of its 2 original and 2 of its 1 new lines"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(PatchParse, BlankLinesEndSectionsOrCountAsContext) {
  // Inside an incomplete hunk a blank line is an empty context line.
  const FilePatch inside = only_section("--- a\n+++ b\n@@ -1,3 +1,3 @@\n a\n\n-b\n+c\n");
  // The blank line counts on both sides: a, blank and b make the 3 old lines, a, blank and c the 3
  // new ones.
  ASSERT_EQ(inside.hunks[0].lines.size(), 4U);
  EXPECT_EQ(inside.hunks[0].lines[1].kind, LineKind::context);
  EXPECT_EQ(inside.hunks[0].lines[1].text, "");
  // After a complete hunk it ends the section: what follows is not read as this file's hunk.
  auto parsed = parse("--- a\n+++ b\n@@ -1 +1 @@\n-a\n+b\n\n@@ -5 +5 @@\n-c\n+d\n");
  ASSERT_TRUE(parsed.has_value());
  // The second `@@` is then text outside a section, which is skipped without an error.
  ASSERT_EQ(parsed->size(), 1U);
  EXPECT_EQ((*parsed)[0].hunks.size(), 1U);
}

TEST(PatchParse, NoNewlineMarkersMarkTheLineBefore) {
  const FilePatch f = only_section(
      "--- a\n+++ b\n@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n");
  // A marker sets a flag on the line before it and is no line of its own. It may therefore stand
  // between the removed and the added line, and after the hunk's counts are already met.
  ASSERT_EQ(f.hunks[0].lines.size(), 2U);
  EXPECT_TRUE(f.hunks[0].lines[0].no_newline);
  EXPECT_TRUE(f.hunks[0].lines[1].no_newline);
  EXPECT_EQ(f.hunks[0].to_patch_text(),
            "@@ -1 +1 @@\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n");
}

TEST(PatchParse, TextAroundSectionsIsSkipped) {
  // The lone `---` under the mail headers opens no section, as no path and no `+++` line follow.
  // The `-- ` signature would look like a removed line, but the hunk has already reached its 1 old
  // and 1 new line, so it is left out.
  auto parsed = parse(
      "From 1234 Mon Sep 17 00:00:00 2001\nSubject: [PATCH] fix\n\n---\n x | 2 +-\n\n"
      "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n-- \n2.39.5\n"
      "diff --git a/y b/y\ndeleted file mode 100644\n--- a/y\n+++ /dev/null\n@@ -1 +0,0 @@\n-gone\n");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2U);
  EXPECT_EQ((*parsed)[0].line, 7U);
  EXPECT_EQ((*parsed)[1].operation, FileOperation::delete_);
  // The mode of a deleted file is that of the old side.
  EXPECT_EQ((*parsed)[1].old_mode, "100644");
  EXPECT_EQ((*parsed)[1].new_path, std::nullopt);
  EXPECT_EQ((*parsed)[1].old_path, "a/y");
}

TEST(PatchParse, GitExtendedHeaders) {
  auto parsed = parse(
      "diff --git a/old.c b/new.c\nsimilarity index 90%\nrename from old.c\nrename to new.c\n"
      "diff --git a/c1 b/c2\ncopy from \"c\\0611\"\ncopy to c2  \n"
      "diff --git a/n b/n\nnew file mode 100755\nindex 0000000..e69de29\n"
      "diff --git a/bin b/bin\nindex 1234567..89abcde 100644\nBinary files a/bin and b/bin differ\n"
      "diff --git a/m b/m\nold mode 100644\nnew mode 100755\n");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 5U);
  const auto& rename = (*parsed)[0];
  EXPECT_EQ(rename.operation, FileOperation::rename);
  // Rename and copy lines carry paths without the `a/` and `b/` prefixes, so they are kept apart
  // from `old_path` and `new_path`.
  EXPECT_EQ(rename.from_path, "old.c");
  EXPECT_EQ(rename.to_path, "new.c");
  const auto& copy = (*parsed)[1];
  EXPECT_EQ(copy.operation, FileOperation::copy);
  // An octal escape takes at most three digits: `\061` is the character 1 and the last 1 stands
  // for itself, which gives `c11`.
  EXPECT_EQ(copy.from_path, "c11");
  EXPECT_EQ(copy.to_path, "c2");
  const auto& created = (*parsed)[2];
  EXPECT_EQ(created.operation, FileOperation::add);
  // The git line names both sides, yet `new file mode` removes the old path.
  EXPECT_EQ(created.old_path, std::nullopt);
  EXPECT_EQ(created.new_path, "b/n");
  EXPECT_EQ(created.new_mode, "100755");
  EXPECT_EQ(created.old_id, "0000000");
  EXPECT_EQ(created.new_id, "e69de29");
  const auto& binary = (*parsed)[3];
  EXPECT_TRUE(binary.binary);
  // The "Binary files differ" line says that the contents changed but carries none, so the section
  // is binary without a literal.
  EXPECT_EQ(binary.literal, std::nullopt);
  EXPECT_EQ(binary.old_mode, "100644");
  EXPECT_EQ((*parsed)[4].old_mode, "100644");
  EXPECT_EQ((*parsed)[4].new_mode, "100755");
}

TEST(PatchParse, BinaryLiteralsAndDeltas) {
  // The explicit length of 10 is needed because the data starts with a zero byte, at which a plain
  // C string would end.
  const std::string bytes("\0\1\2binary\xff", 10);
  // A binary patch holds the new contents first and the old ones, for undoing it, second. The
  // section keeps the first literal; the empty second one must not replace it. Deltas are read
  // past and leave `literal` unset.
  const std::string text = "diff --git a/b.bin b/b.bin\nindex 1111111..2222222 100644\nGIT binary patch\n" +
                           binary::literal(bytes) + binary::literal("") +
                           "diff --git a/d.bin b/d.bin\nGIT binary patch\ndelta 5\nAAAAA\n\ndelta 3\nBBB\n\n";
  auto parsed = parse(text);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2U);
  EXPECT_TRUE((*parsed)[0].binary);
  EXPECT_EQ((*parsed)[0].literal, bytes);
  EXPECT_TRUE((*parsed)[1].binary);
  EXPECT_EQ((*parsed)[1].literal, std::nullopt);

  // A literal whose inflated size is not the declared one gives no contents, and no error.
  std::string wrong = binary::literal(bytes);
  // Only the first line is replaced, so the data still inflates to 10 bytes while 11 are declared.
  wrong.replace(0, wrong.find('\n'), "literal 11");
  auto mismatched = parse("diff --git a/b b/b\nGIT binary patch\n" + wrong);
  ASSERT_TRUE(mismatched.has_value());
  EXPECT_TRUE((*mismatched)[0].binary);
  EXPECT_EQ((*mismatched)[0].literal, std::nullopt);

  // Read from a CRLF patch, the literal still decodes.
  std::string crlf;
  for (char c : binary::literal(bytes)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto with_crlf = parse("diff --git a/b b/b\r\nGIT binary patch\r\n" + crlf);
  ASSERT_TRUE(with_crlf.has_value());
  EXPECT_EQ((*with_crlf)[0].literal, bytes);
}

TEST(PatchParse, HeadersOfHunksAreWrittenBack) {
  // A count of 1 is left out of the header, but 0 has to be written, since a missing count reads
  // as 1. The section text follows the closing `@@` only when there is one.
  Hunk h;
  h.old_start = 0;
  h.old_count = 0;
  h.new_start = 1;
  h.new_count = 1;
  EXPECT_EQ(h.header(), "@@ -0,0 +1 @@");
  h.section = "int f()";
  h.old_count = 2;
  EXPECT_EQ(h.header(), "@@ -0,2 +1 @@ int f()");
}

TEST(PatchParse, AHunkWrittenBackReadsAsTheSameHunk) {
  // The hunk collects what is easily lost in writing: trailing spaces in the section, an empty
  // context line, a carriage return and a marker with other wording. The texts are named variables
  // because the hunks' lines are views into them.
  const std::string patch = "--- a\n+++ b\n@@ -2,4 +2,4 @@ ctx  \n one\n\n-two\r\n+TWO\n\\ marker\n three\n";
  const FilePatch first = only_section(patch);
  const std::string written = "--- a\n+++ b\n" + first.hunks[0].to_patch_text();
  const FilePatch again = only_section(written);
  Hunk a = first.hunks[0];
  Hunk b = again.hunks[0];
  // `line` is a position in the patch and not part of the hunk's contents, so it is levelled
  // before comparing.
  a.line = b.line = 0;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace quorvel::patch::parse
