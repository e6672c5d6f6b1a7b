/*
 * Fixes how a batch case's paths and report keys turn into an absolute path, report settings and
 * the key of one report file. The tests feed written texts to the functions and compare the exact
 * result or the exact refusing sentence. Expected paths use POSIX roots and forward slashes, and
 * one expectation is built from the process's working folder, so it follows wherever the tests are
 * run.
 */
#include "dispatch/batch/case_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::comparison::batch {
namespace {

TEST(BatchResolvePath, JoinsLexicallyAgainstTheManifestFolder) {
  const std::optional<std::filesystem::path> folder("/work/batch");
  struct Row {
    const char* text;
    const char* resolved;
  };
  for (const Row& row : {Row{"a/one.txt", "/work/batch/a/one.txt"}, Row{"../shared/two.txt", "/work/batch/../shared/two.txt"},
                         Row{"./x.txt", "/work/batch/x.txt"}, Row{"a//b/./c/", "/work/batch/a/b/c/"},
                         Row{"", "/work/batch/"}, Row{"/data//x.txt", "/data//x.txt"}}) {
    const auto path = resolve_path(row.text, folder);
    ASSERT_TRUE(path) << row.text;
    // Compares the native text, since == between two paths goes component by component and would
    // let /data//x.txt pass for /data/x.txt.
    EXPECT_EQ(path->native(), row.resolved) << row.text;
  }
}

TEST(BatchResolvePath, RelativeFolderTakesTheWorkingFolderAndNoFolderRefusesRelativePaths) {
  const auto resolved = resolve_path("a.txt", std::filesystem::path("batch"));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->native(), std::filesystem::current_path().native() + "/batch/a.txt");
  EXPECT_EQ(resolve_path("/abs", std::nullopt)->native(), "/abs");
  EXPECT_EQ(resolve_path("rel.txt", std::nullopt).error(),
            "The relative path \"rel.txt\" can only be used in a manifest opened from a file; use an absolute path");
}

TEST(BatchReportSettings, FormatsLayoutsThemesAndColours) {
  const std::optional<std::filesystem::path> folder("/m");
  EXPECT_EQ(report_settings("out/r.md", {}, folder)->format, "markdown");
  // With no format key the extension decides: .md above gives markdown, while .txt falls to html.
  EXPECT_EQ(report_settings("out/r.txt", {}, folder)->format, "html");
  ReportKeys keys;
  keys.format = "htmlTable";
  keys.layout = "interleaved";
  keys.colors = "blue-yellow";
  keys.theme = "dark";
  keys.show_paths = true;
  const auto settings = report_settings("r.html", keys, folder);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->path, "/m/r.html");
  EXPECT_EQ(settings->format, "htmlTable");
  // The layout word interleaved is stored as unified, so readers of the settings meet one name for
  // it.
  EXPECT_EQ(settings->layout, "unified");
  EXPECT_TRUE(settings->dark_theme);
  EXPECT_TRUE(settings->blue_yellow);
  EXPECT_TRUE(settings->show_paths);
  // Values are matched with their case: HTML is refused though html is valid. The aggregates here
  // set one key each, in the field order format, layout, theme, colors.
  EXPECT_EQ(report_settings("r.html", ReportKeys{"HTML", {}, {}, {}, false}, folder).error(),
            "reportFormat must be html, html-table, markdown, json, csv, patch, json-patch, merge-patch, or docx "
            "(received \"HTML\")");
  EXPECT_EQ(report_settings("r.html", ReportKeys{{}, "UNIFIED", {}, {}, false}, folder).error(),
            "reportLayout must be side-by-side or unified (received \"UNIFIED\")");
  EXPECT_EQ(report_settings("r.html", ReportKeys{{}, {}, "Dark", {}, false}, folder).error(),
            "reportTheme must be light or dark (received \"Dark\")");
  EXPECT_EQ(report_settings("r.html", ReportKeys{{}, {}, {}, "green", false}, folder).error(),
            "reportColors must be red-green or blue-yellow (received \"green\")");
  // The path is refused before the format is looked at.
  EXPECT_EQ(report_settings("r.html", ReportKeys{"nope", {}, {}, {}, false}, std::nullopt).error(),
            "The relative path \"r.html\" can only be used in a manifest opened from a file; use an absolute path");
}

TEST(BatchReportFileKey, LowerCasedAndSeparatorsNormalised) {
  EXPECT_EQ(report_file_key("/no/such/Out/Report.HTML"), "/no/such/out/report.html");
  EXPECT_TRUE(same_components(report_file_key("/no/such//a/"), report_file_key("/no/such/a")));
  // The root has no last name to join, and its key is empty.
  EXPECT_EQ(report_file_key("/"), "");
}

}  // namespace
}  // namespace quorvel::comparison::batch
