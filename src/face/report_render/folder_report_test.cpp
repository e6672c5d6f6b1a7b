/*
 * Tests the folder report from its small parts up to the whole page. The helpers for a table cell,
 * a list of names and a file read are called directly with values on and around their limits. The
 * page tests write real file pairs below two folders, l and r, build matching entries by hand and
 * then search the finished HTML. Searching for fragments keeps these tests independent of the
 * page's header and styles.
 */
#include "face/report_render/folder_report.hpp"

#include <gtest/gtest.h>

#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::report {
namespace {

// Members are copied, because an initializer list gives only const access. The value type in the
// pair lets a test write numbers and strings directly in the braces.
value::Value folder_entry(std::initializer_list<std::pair<const char*, value::Value>> members) {
  value::Object object;
  for (const auto& [name, member] : members) object.push(name, member);
  return value::Value(std::move(object));
}

TEST(EntrySide, SizesFoldersAndMissingSides) {
  // 1536 / 1024 gives 1.5 KB, while 1023 is one short of a kilobyte and stays in bytes. The right
  // side has a size but no path, and the size is enough to show it.
  const value::Value file = folder_entry({{"relativePath", "a"}, {"leftRelativePath", "a"}, {"leftEntryType", "file"},
                                          {"leftSize", 1536}, {"rightSize", 1023}});
  EXPECT_EQ(entry_side(file, "left"), "1.5 KB");
  EXPECT_EQ(entry_side(file, "right"), "1023 B");
  // The right side names the type directory but has neither path nor size, so it counts as
  // missing.
  const value::Value folder = folder_entry({{"leftRelativePath", "d"}, {"leftEntryType", "directory"},
                                            {"rightEntryType", "directory"}});
  EXPECT_EQ(entry_side(folder, "left"), "folder");
  EXPECT_EQ(entry_side(folder, "right"), "—");
  // Without sizes the left falls back to its type name, and the right, which has just a path, to
  // "present".
  const value::Value typed = folder_entry({{"leftRelativePath", "s"}, {"leftEntryType", "symlink"},
                                           {"rightRelativePath", "s"}});
  EXPECT_EQ(entry_side(typed, "left"), "symlink");
  EXPECT_EQ(entry_side(typed, "right"), "present");
}

TEST(EmbeddedFiles, ListsTwentyNamesAndCountsTheRest) {
  std::vector<std::string> paths;
  // The trailing "<" shows that names are escaped as they are listed. Of 23 names 20 are written,
  // which leaves the 3 expected at the end.
  for (int i = 1; i <= 23; ++i) paths.push_back("f" + std::to_string(i) + "<");
  const std::string list = embedded_files_list(paths);
  EXPECT_TRUE(list.starts_with("f1&lt;, f2&lt;, "));
  EXPECT_TRUE(list.ends_with("f20&lt;, and 3 more"));
  EXPECT_EQ(embedded_files_list(std::span(paths).first(1)), "f1&lt;");
}

TEST(EmbeddedFiles, ReadsOnlyRegularTextFilesUpToTheLimit) {
  file_io::ScratchFolder scratch;
  // This file is exactly at the limit and the next is one byte past it, so a comparison that is
  // off by one fails one of the two.
  const auto exact = scratch.write("exact.txt", std::string(LARGEST_EMBEDDED_FILE, 'a'));
  const auto over = scratch.write("over.txt", std::string(LARGEST_EMBEDDED_FILE + 1, 'a'));
  // The length is given because the bytes begin with a zero; without it the string would end there
  // and be empty.
  const auto binary = scratch.write("bin", std::string("\0\x01\x02\xff\xfe", 5));
  EXPECT_TRUE(std::holds_alternative<std::string>(read_embedded_file(exact)));
  EXPECT_TRUE(std::holds_alternative<TooLargeOrUnreadable>(read_embedded_file(over)));
  EXPECT_TRUE(std::holds_alternative<NotText>(read_embedded_file(binary)));
  EXPECT_TRUE(std::holds_alternative<TooLargeOrUnreadable>(read_embedded_file(scratch / "missing")));
  // A folder is not a regular file, so it gives the same answer as a missing path.
  EXPECT_TRUE(std::holds_alternative<TooLargeOrUnreadable>(read_embedded_file(scratch.path())));
}

TEST(FolderReport, EntriesAndEmbeddedFilesWithinTheBudgets) {
  file_io::ScratchFolder scratch;
  std::vector<value::Value> entries;
  // Each pair draws 2 rows, so 25 files make 50, far below 5,000. It is therefore the limit on
  // files that leaves out the last 5.
  for (int i = 1; i <= 30; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    scratch.write("l/" + name, "same\nold\n");
    scratch.write("r/" + name, "same\nnew\n");
    entries.push_back(folder_entry({{"relativePath", value::Value(name)}, {"leftRelativePath", value::Value(name)},
                                    {"rightRelativePath", value::Value(name)}, {"differenceType", "changed"},
                                    {"leftEntryType", "file"}, {"rightEntryType", "file"}}));
  }
  // An archive member must appear in the table but not among the candidates: the expected total
  // stays 30, not 31.
  entries.push_back(folder_entry({{"relativePath", "z.zip/m"}, {"differenceType", "changed"}, {"leftEntryType", "file"},
                                  {"rightEntryType", "file"}, {"archivePath", "z.zip"}}));
  TokenBudget budget;
  const EmbedSettings embed{scratch / "l", scratch / "r", {}};
  const std::string html = folder_report(PageHeader{}, entries, embed, ReportStyle{}, budget);
  EXPECT_NE(html.find("<p>Embeds the comparison of 25 of 30 changed text files.</p><ul class=\"notes\"><li>5 files were "
                      "left out because a report embeds at most 25 files and 5,000 lines: f26.txt, f27.txt, f28.txt, "
                      "f29.txt, f30.txt.</li></ul>"),
            std::string::npos);
  EXPECT_NE(html.find("<section class=\"file\" aria-labelledby=\"file-25\"><h3 id=\"file-25\">f25.txt</h3>"),
            std::string::npos);
  EXPECT_NE(html.find("<th scope=\"row\" class=\"path\">z.zip/m</th><td class=\"status changed\"><span "
                      "aria-hidden=\"true\">~ </span>Changed</td>"),
            std::string::npos);
  // Skipped files must not get a section, so the numbering ends at 25.
  EXPECT_EQ(html.find("file-26"), std::string::npos);
}

// Without settings for embedding, the section on changed files must be absent, not empty.
TEST(FolderReport, NoEntriesAndNoChangedFilesSection) {
  TokenBudget budget;
  const std::string html = folder_report(PageHeader{}, {}, std::nullopt, ReportStyle{}, budget);
  EXPECT_NE(html.find("<h2 id=\"entries-heading\">Entries</h2><p class=\"same\">No entries differ.</p></section>"),
            std::string::npos);
  EXPECT_EQ(html.find("files-heading"), std::string::npos);
}

TEST(FolderReport, SecretsOfEmbeddedFilesAreMasked) {
  file_io::ScratchFolder scratch;
  scratch.write("l/.env", "TOKEN=old-secret\n");
  scratch.write("r/.env", "TOKEN=new-secret\n");
  // The request lines differ as well, /x against /y, so the pair has a difference apart from its
  // tokens.
  scratch.write("l/call.http", "GET /x HTTP/1.1\nAuthorization: Bearer old-token\n\n");
  scratch.write("r/call.http", "GET /y HTTP/1.1\nAuthorization: Bearer new-token\n\n");
  std::vector<value::Value> entries;
  for (const char* name : {".env", "call.http"}) {
    // These entries have no leftRelativePath or rightRelativePath, so both sides are found through
    // relativePath.
    entries.push_back(folder_entry({{"relativePath", name}, {"differenceType", "changed"}, {"leftEntryType", "file"},
                                    {"rightEntryType", "file"}}));
  }
  TokenBudget budget;
  const std::string html =
      folder_report(PageHeader{}, entries, EmbedSettings{scratch / "l", scratch / "r", {}}, ReportStyle{}, budget);
  for (const char* secret : {"old-secret", "new-secret", "old-token", "new-token"})
    EXPECT_EQ(html.find(secret), std::string::npos) << secret;
  // Proves that the file was embedded with its value masked. Without this check the loop above
  // would also pass on a page that embedded nothing.
  EXPECT_NE(html.find("TOKEN=••••••••"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::report
