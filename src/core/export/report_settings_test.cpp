/*
 * Runs both format lookups over tables of inputs and expected canonical formats, including names
 * that must be rejected and paths that fall back to html. The checks do not stop at a failure, so
 * one run reports each failing row along with its input.
 */
#include "core/export/report_settings.hpp"

#include <gtest/gtest.h>

namespace quorvel::export_ {
namespace {

TEST(ReportFormatNames, ExactNamesOnly) {
  const std::pair<const char*, const char*> names[] = {
      {"html", "html"},           {"html-table", "htmlTable"}, {"htmlTable", "htmlTable"}, {"markdown", "markdown"},
      {"md", "markdown"},         {"json", "json"},            {"csv", "csv"},             {"patch", "unified"},
      {"diff", "unified"},        {"unified", "unified"},      {"json-patch", "jsonPatch"}, {"jsonPatch", "jsonPatch"},
      {"merge-patch", "mergePatch"}, {"mergePatch", "mergePatch"}, {"docx", "docx"},       {"word", "docx"},
  };
  // An empty optional compares unequal to a string, so an unknown name fails the check without
  // being dereferenced.
  for (const auto& [name, canonical] : names) EXPECT_EQ(ReportSettings::format_from_name(name), canonical) << name;
  // The lookup neither folds case nor trims, so "HTML" and " html" are unknown.
  for (const char* unknown : {"Markdown", "HTML", "", "txt", "sarif", " html"}) {
    EXPECT_FALSE(ReportSettings::format_from_name(unknown)) << unknown;
  }
}

TEST(ReportFormatNames, ByExtension) {
  // "archive.tar.json" pins the search to the last dot: cutting at the first would give "tar.json"
  // and so html.
  const std::pair<const char*, const char*> paths[] = {
      {"out.md", "markdown"},    {"out.MD", "markdown"},      {"a/b.Markdown", "markdown"}, {"r.csv", "csv"},
      {"r.json", "json"},        {"x.diff", "unified"},       {"x.PATCH", "unified"},       {"w.docx", "docx"},
      {"out.txt", "html"},       {".md", "html"},             {"noextension", "html"},      {"dir.md/", "markdown"},
      {"dir.md/.", "markdown"},  {"a/..", "html"},            {"/", "html"},                {"out.md.html", "html"},
      {"archive.tar.json", "json"}, {"a.", "html"},           {"", "html"},
  };
  for (const auto& [path, format] : paths) EXPECT_EQ(ReportSettings::format_from_path(path), format) << path;
}

}  // namespace
}  // namespace quorvel::export_
