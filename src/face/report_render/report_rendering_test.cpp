/*
 * Checks the report renderer, its option lists, mode labels and style against literal text.
 * request_of builds a small request that a test then adjusts, and rendering_json turns JSON text
 * into difference records. Rendering goes through the overload without sources, so paths can come
 * only from the request, and that overload works on a copy, so a test may change its request and
 * render it again. Many expected strings repeat wording from the renderer and have to change
 * together with it.
 */
#include "face/report_render/report_rendering.hpp"

#include <gtest/gtest.h>

#include "formats/json/syntax.hpp"

namespace quorvel::export_ {
namespace {

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void. A text that
// does not parse marks the test as failed and goes on as a default value.
value::Value rendering_json(std::string_view text) {
  auto read = comparison::json::syntax::read_value(text);
  EXPECT_TRUE(read.has_value()) << text;
  return read ? std::move(read->value) : value::Value();
}

// Sets both paths but leaves show_paths and redact_environment_values at their defaults: the JSON
// test relies on paths being hidden, the environment test on masking being on.
domain::ExportRequest request_of(std::string format, std::string mode) {
  domain::ExportRequest request;
  request.format = std::move(format);
  request.path = "out";
  request.left_name = "a";
  request.right_name = "b";
  request.comparison_mode = std::move(mode);
  request.options = domain::export_options({}, {}, false);
  request.differences = value::Value::array();
  request.layout = "sideBySide";
  request.theme = "light";
  request.colors = "redGreen";
  request.left_path = "/l/a";
  request.right_path = "/r/b";
  return request;
}

TEST(ReportRendering, CsvHeaderRowsAndNotes) {
  domain::ExportRequest request = request_of("csv", "csv");
  // An expected equals a plain value only if it holds one, so this comparison also fails when
  // render returns an error.
  EXPECT_EQ(render(request), "path,type,left,right,description,reviewStatus,reviewNote\n");
  request.differences = rendering_json(
      R"j([{"key":"1","kind":"changed","changedCells":[{"column":"f","leftValue":"=SUM(A1)","rightValue":"a\u0007\tb"}]}])j");
  request.notes = {"Warning: w \"q\""};
  // The bell turns into U+2407 and the tab stays; a difference without review data reads "pending"
  // with an empty note. The quotes inside the note are doubled.
  EXPECT_EQ(render(request), "path,type,left,right,description,reviewStatus,reviewNote\n"
                             "\"Row 1\",\"Changed\",\"f: =SUM(A1)\",\"f: a\u2407\tb\",\"Changed: f\",\"pending\",\"\"\n"
                             ",\"Note\",,,\"Warning: w \"\"q\"\"\",,\n");
}

TEST(ReportRendering, JsonDocumentKeysInOrder) {
  domain::ExportRequest request = request_of("json", "plainText");
  request.left_content = "x\n";
  request.right_content = "[sheet=S]\n";
  request.language = "python";
  auto json = render(request);
  ASSERT_TRUE(json);
  // The report is parsed again and its members walked in turn, so the order of the keys is tested
  // as well as their presence.
  const value::Value document = rendering_json(*json);
  std::vector<std::string> keys;
  for (const auto& [name, member] : document.as_object()) keys.push_back(name);
  const std::vector<std::string> expected = {"format",   "path",          "leftName",    "rightName",
                                             "comparisonMode", "options", "summary",     "differences",
                                             "leftContent",    "rightContent", "redactEnvironmentValues", "notes",
                                             "leftPath",       "rightPath",    "language"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(document.get("leftContent")->is_null());  // a sheet text on either side hides both
  EXPECT_TRUE(document.get("leftPath")->is_null());     // paths only when shown
  EXPECT_EQ(document.get("language")->as_string(), "python");
  // The report ends with its closing brace, without a final line break.
  EXPECT_FALSE(json->ends_with('\n'));
}

TEST(ReportRendering, MarkdownHeadingNotesAndRows) {
  domain::ExportRequest request = request_of("markdown", "csv");
  // Twelve changes spread over only five listed rows are what brings out the words "in 5 rows" in
  // the heading.
  request.summary.total = 12;
  request.summary.changed = 12;
  request.notes = {"1. note_x"};
  request.differences = rendering_json(R"j([{"key":"1","kind":"changed","changedCells":[]},{"key":"2","kind":"added","changedCells":[]},
      {"key":"3","kind":"added","changedCells":[]},{"key":"4","kind":"added","changedCells":[]},{"key":"5","kind":"added","changedCells":[]}])j");
  auto markdown = render(request);
  ASSERT_TRUE(markdown);
  EXPECT_TRUE(markdown->starts_with("# Quorvel report\n\n`a` ↔ `b`  \nMode: CSV · 12 differences in 5 rows\n\n"
                                    "> 1\\. note\\_x\n\n## `Row 1` · Changed\n\n- Left: —\n- Right: —\n- Review: pending\n\n"))
      << *markdown;
  // The same request with one difference, no rows and no notes. Comparing the whole text shows the
  // singular "difference", no qualifier and nothing after the heading.
  request.summary.total = 1;
  request.differences = value::Value::array();
  request.notes.clear();
  request.comparison_mode = "plainText";
  EXPECT_EQ(render(request), "# Quorvel report\n\n`a` ↔ `b`  \nMode: Plain Text · 1 difference\n\n");
}

TEST(ReportRendering, EnvironmentValuesMaskedInEveryFormat) {
  for (const char* format : {"json", "html", "htmlTable", "markdown"}) {
    // The mode alone says what to mask, also when the request's record leaves it out.
    domain::ExportRequest request = request_of(format, "environmentFile");
    // Both values contain "secret", so one search covers the two sides. The request lists no
    // differences and its names are "a" and "b", so the word could come only from these texts.
    request.left_content = "KEY=left-secret\n";
    request.right_content = "KEY=right-secret\n";
    auto bytes = render(request);
    ASSERT_TRUE(bytes) << format;
    EXPECT_EQ(bytes->find("secret"), std::string::npos) << format;
  }
}

TEST(ReportRendering, TextPageTableOrFinalNewlinePage) {
  domain::ExportRequest request = request_of("html", "plainText");
  // The same two lines in another order, with a final newline only on the right. Once line order
  // is ignored, that newline is the sole difference left, and the page says so in a sentence
  // instead of a table.
  request.left_content = "a\nb";
  request.right_content = "b\na\n";
  request.summary.total = 1;
  domain::TextCompareOptions unordered;
  unordered.ignore_line_order = true;
  request.options = domain::export_options(unordered, {}, false);
  auto page = render(request);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<p class=\"same\">The files differ only in their final newline: the left file does not end "
                       "with one.</p>"),
            std::string::npos);
  // With line order counted again, the same texts give the side-by-side table.
  request.options = domain::export_options({}, {}, false);
  page = render(request);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<table class=\"diff sbs\">"), std::string::npos);
  // Both texts are still set and "document" is a mode with lines, so it is the formatting change
  // alone that leads to the table report, recognised by its heading.
  request.differences = rendering_json(R"j([{"documentChange":"formatting","kind":"changed"}])j");
  request.comparison_mode = "document";
  page = render(request);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<h2 id=\"differences-heading\">Differences</h2>"), std::string::npos);
}

TEST(ReportRendering, TableReportOfAWorkbookHasNoSources) {
  domain::ExportRequest request = request_of("htmlTable", "document");
  // Sheet texts make the page name a Spreadsheet, not the "PDF / Office" label that the mode has
  // in the registry.
  request.left_content = "[sheet=A]\n";
  request.right_content = "[sheet=A]\nx\n";
  auto page = render(request);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<dt>Comparison</dt><dd>Spreadsheet</dd>"), std::string::npos);
  EXPECT_NE(page->find("<p class=\"same\">No differences are listed.</p>"), std::string::npos);
  EXPECT_EQ(page->find("sources-heading"), std::string::npos);
}

TEST(ReportRendering, PixelComparisonsWithoutChangesAreDropped) {
  domain::ExportRequest request = request_of("csv", "binary");
  // Only the count written as the integer 0 is dropped; 0.0 is not held as an unsigned integer and
  // stays. The header and one row make the two line breaks counted below.
  request.differences = rendering_json(R"j([{"kind":"visualPixelComparison","changedPixels":0,"totalPixels":4},
      {"kind":"visualPixelComparison","changedPixels":0.0,"totalPixels":4}])j");
  auto csv = render(request);
  ASSERT_TRUE(csv);
  EXPECT_EQ(std::ranges::count(*csv, '\n'), 2);
}

TEST(ReportRendering, RefusalsOfTheRenderer) {
  // The mode is a known one here, so it is the format name alone that is refused.
  EXPECT_EQ(render(request_of("sarif", "json")).error().text(), "Unsupported report format sarif");
  EXPECT_EQ(render(request_of("jsonPatch", "plainText")).error().text(),
            "A JSON Patch needs a JSON, YAML, TOML, INI, or property list comparison; this is a comparison of type Plain Text");
  // "json" has a data format and passes the first check; the refusal comes from the missing texts,
  // although request_of sets both paths.
  EXPECT_EQ(render(request_of("mergePatch", "json")).error().text(), "A JSON patch needs the text of both documents");
  domain::ExportRequest folder = request_of("unified", "folder");
  // One missing path is enough. The right one is still set, but render finds nothing to fill the
  // left source with.
  folder.left_path.reset();
  EXPECT_EQ(render(folder).error().text(), "A folder patch needs the paths of both folders");
}

TEST(ReportRendering, TextPatchOfTheTwoTexts) {
  domain::ExportRequest request = request_of("unified", "plainText");
  request.left_content = "a\nb\n";
  request.right_content = "a\nc\n";
  EXPECT_EQ(render(request), "--- a\n+++ b\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n");
  request.right_content = request.left_content;
  // Equal texts give an empty patch, which counts as success and not as an error.
  EXPECT_EQ(render(request), "");
}

TEST(ReportOptionItems, ByMode) {
  domain::ExportRequest data = request_of("html", "json");
  domain::StructuredCompareOptions structured;
  structured.ignore_paths = {"$.a"};
  structured.unordered_array_paths = {"$.list"};
  structured.array_key_paths = {{"$.items", "id"}};
  structured.ignore_case_paths = {"$.name"};
  structured.numeric_tolerance = 0.25;
  data.options = domain::export_options({}, structured, false);
  // The lines follow the order in which data_items adds them, with the tolerance last.
  const std::vector<std::string> expected = {"Ignored: $.a", "Items compared in any order: $.list",
                                             "Items of $.items matched by id", "Letter case ignored: $.name",
                                             "Numbers within 0.25 of each other compared as equal"};
  EXPECT_EQ(report_option_items(data), expected);
  domain::TextCompareOptions tolerance;
  // The tolerance now comes from the text options, where it is a string. ignore_case is set as
  // well to show that other text options stay out of a data report.
  tolerance.number_tolerance = "2";
  tolerance.ignore_case = true;
  data.options = domain::export_options(tolerance, {}, false);
  EXPECT_EQ(report_option_items(data), std::vector<std::string>{"Numbers within 2 of each other compared as equal"});
  structured = {};
  // A whole number has to appear as "3", without a decimal point.
  structured.numeric_tolerance = 3.0;
  data.options = domain::export_options({}, structured, false);
  EXPECT_EQ(report_option_items(data), std::vector<std::string>{"Numbers within 3 of each other compared as equal"});
  domain::ExportRequest folder = request_of("html", "folder");
  folder.options = domain::export_options({}, {}, true);
  // Patterns, permissions, search and status filters are unset and add no lines.
  EXPECT_EQ(report_option_items(folder), (std::vector<std::string>{"Hidden files included", ".gitignore rules respected"}));
  // This mode has neither lines, entries nor a data format, so no branch supplies options.
  EXPECT_TRUE(report_option_items(request_of("html", "sqlite")).empty());
}

TEST(ModeLabels, TheRegistryNamesEveryMode) {
  // Covers canonical names as well as the names reports use, such as "env" and "environmentFile".
  // "environment" is neither, and so checks that an unknown name comes back unchanged.
  const std::pair<const char*, const char*> labels[] = {
      {"text", "Plain Text"},        {"plainText", "Plain Text"},   {"json", "JSON"},
      {"env", "Environment File"},   {"environmentFile", "Environment File"},
      {"environment", "environment"}, {"httpResponse", "HTTP Message"}, {"plist", "Property List"},
      {"binary", "Binary / Image"},  {"document", "PDF / Office"},  {"apiSchema", "API Schema"},
      {"Folder", "Folder"},          {"folder", "Folder"},          {"sqlite", "SQLite"}};
  for (const auto& [mode, label] : labels) EXPECT_EQ(mode_label(mode), label) << mode;
  EXPECT_TRUE(shows_lines("plainText"));
  EXPECT_TRUE(shows_lines("text"));
  EXPECT_TRUE(shows_lines("document"));
  EXPECT_FALSE(shows_lines("notebook"));
  EXPECT_FALSE(shows_lines("csv"));
}

TEST(ReportStyleOfARequest, LayoutThemeColours) {
  // "interleaved" selects the unified layout, and the expected style lists context, unified, dark
  // and blue-yellow in that order.
  domain::ExportRequest request = request_of("html", "plainText");
  request.context = 3;
  request.layout = "interleaved";
  request.theme = "dark";
  request.colors = "blueYellow";
  EXPECT_EQ(style(request), (report::ReportStyle{3, true, true, true}));
  // "side-by-side" is not the spelling request_of uses, yet it does not select the unified layout
  // either. "Dark" with a capital letter is not taken for the dark theme, while the colours, left
  // as they were, stay blue and yellow.
  request.layout = "side-by-side";
  request.theme = "Dark";
  EXPECT_EQ(style(request), (report::ReportStyle{3, false, false, true}));
}

}  // namespace
}  // namespace quorvel::export_
