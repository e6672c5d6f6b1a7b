/*
 * Pins down the text that `terminal_report` prints for the nine renderers, mostly as whole strings
 * and in part with colour on. All tests but the last fill an `OwnedResult` with hand-made records
 * and summary counts, and pass it through `report`, which wraps it in a `TerminalExecution`
 * together with the optional texts of both sides. No comparison runs here, so counts, records and
 * texts agree only as far as a test makes them agree. The last test checks the mapping from
 * registry views to renderers instead.
 */
#include "face/cli/reports/terminal_report.hpp"

#include <gtest/gtest.h>

#include <set>

#include "face/cli/reports/terminal_report_test_support.hpp"
#include "formats/domain/line_difference.hpp"
#include "formats/domain/structured_difference.hpp"

namespace quorvel::cli::reports {
namespace {

using test_support::array_of;
using test_support::has_escape;
using test_support::object_of;
using test_support::OwnedResult;
using comparison::runner::ByteResult;
using comparison::runner::EntryResult;
using comparison::runner::ExtractedResult;
using comparison::runner::LineResult;
using comparison::runner::StructuredResult;
using comparison::runner::TableResult;
using value::Value;

// Copies the borrowed result into an execution, so `owned` and both texts must live until the call
// returns. A side left at `nullopt` counts as not read as text, which is different from an empty
// text and decides whether the diff renderers have anything to diff.
std::string report(const OwnedResult& owned, const TerminalRenderer& renderer, bool colour,
                   const TerminalOptions& options = {}, std::optional<std::string_view> left_text = std::nullopt,
                   std::optional<std::string_view> right_text = std::nullopt) {
  TerminalExecution execution;
  execution.result = owned.result;
  execution.left_source.text = left_text;
  execution.right_source.text = right_text;
  return terminal_report(renderer, execution, options, colour);
}

// `nullopt` means that the side has no value at all, while a default `Value()` is a value that is
// present. Tests use both forms.
domain::StructuredDifference structured(domain::DifferenceType type, std::string description,
                                        std::optional<Value> left = std::nullopt,
                                        std::optional<Value> right = std::nullopt) {
  domain::StructuredDifference d;
  d.path = "$.a";
  d.difference_type = type;
  d.description = std::move(description);
  d.left_value = std::move(left);
  d.right_value = std::move(right);
  return d;
}

TEST(TerminalReport, StructuredListLeavesWarningsToTheTail) {
  OwnedResult owned("Environment file", 2, ".env", ".env.prod");
  // The warning is given twice, as a record and in the warning list, yet the expected text has it
  // once: the body prints only the changed record and the tail prints the list. The heading still
  // says 2, because it shows the total given to `OwnedResult`.
  owned.differences = StructuredResult{{
      structured(domain::DifferenceType::Changed, "PORT changed", Value("80"), Value("81")),
      structured(domain::DifferenceType::Warning, "Repeated key PORT"),
  }};
  owned.set_warnings({"Repeated key PORT"});
  owned.result.summary.changed = 1;
  owned.result.summary.warnings = 1;
  // The closing note is taken from the summary itself, so its wording is not fixed here. The
  // dereference relies on the summary having a note for the counts set above.
  EXPECT_EQ(report(owned, STRUCTURED_LIST, false),
            "Quorvel · Environment file · 2 differences\n.env ↔ .env.prod\n"
            "~  PORT changed\n"
            "warning: Repeated key PORT\n" +
                *owned.result.summary.warning_note() + "\n");
}

TEST(TerminalReport, ValueListShowsBothValues) {
  OwnedResult owned("HTTP message", 1, "a.http", "b.http");
  owned.differences = StructuredResult{{
      structured(domain::DifferenceType::Changed, "Header changed", Value("x\x1b"), Value(value::Array{Value(1)})),
      structured(domain::DifferenceType::Added, "Added", Value(), Value(true)),
  }};
  EXPECT_EQ(report(owned, VALUE_LIST, false),
            "Quorvel · HTTP message · 1 difference\na.http ↔ b.http\n"
            "~  Header changed\n"
            "  - \"x\\u001b\"\n"
            "  + [1]\n"
            "+  Added\n"
            "  + true\n");
  // One colour span covers both heading lines. In a record's first line only the marker is
  // coloured, while a value line is coloured as a whole, with the reset before the newline.
  EXPECT_EQ(report(owned, VALUE_LIST, true),
            "\x1b[1;36mQuorvel · HTTP message · 1 difference\na.http ↔ b.http\x1b[0m\n"
            "\x1b[33m~\x1b[0m  Header changed\n"
            "\x1b[31m  - \"x\\u001b\"\x1b[0m\n"
            "\x1b[32m  + [1]\x1b[0m\n"
            "\x1b[32m+\x1b[0m  Added\n"
            "\x1b[32m  + true\x1b[0m\n");
}

TEST(TerminalReport, ValueListShowsRecordsThatDoNotReadAsRawJson) {
  OwnedResult owned("Image", 1, "a", "b");
  // The value list is handed byte records here, which it cannot read as structured differences, so
  // it prints the raw object as indented JSON inside an array. U+202E is the right-to-left
  // override, which would reorder the text on screen; it is spelled out as <U+202E>.
  owned.differences = ByteResult{std::nullopt, {}, object_of({{"odd", "bidi \u202E here"}}), {}};
  EXPECT_EQ(report(owned, VALUE_LIST, false),
            "Quorvel · Image · 1 difference\na ↔ b\n[\n  {\n    \"odd\": \"bidi <U+202E> here\"\n  }\n]\n");
  EXPECT_EQ(report(owned, VALUE_LIST, true),
            "\x1b[1;36mQuorvel · Image · 1 difference\na ↔ b\x1b[0m\n"
            "\x1b[38;2;210;215;225m[\n  {\n    \"odd\": \"bidi <U+202E> here\"\n  }\n]\x1b[0m\n");
}

domain::CsvRowDifference csv_row(std::string key, domain::RowDifferenceType type,
                                 std::vector<domain::CsvCellDifference> cells = {},
                                 std::optional<Value> left = std::nullopt, std::optional<Value> right = std::nullopt) {
  return domain::CsvRowDifference{0, std::move(key), type, std::move(left), std::move(right), std::move(cells)};
}

TEST(TerminalReport, CsvRows) {
  OwnedResult owned("CSV", 4, "a.csv", "b.csv");
  // The rows cover the shapes a row can take: cells on both sides or on one, a whole row value, no
  // values at all, an empty key, and an empty column name.
  owned.differences = TableResult{
      {
          csv_row("7", domain::RowDifferenceType::Changed, {{"name", "Bob", "Rob"}, {"age", std::nullopt, "41"}}),
          csv_row("k2", domain::RowDifferenceType::Removed),
          csv_row("", domain::RowDifferenceType::Added, {}, std::nullopt,
                  object_of({{"id", "3"}, {"n", Value(4)}, {"z", Value()}})),
          csv_row("[1,2]", domain::RowDifferenceType::Changed),
          csv_row("k5", domain::RowDifferenceType::Unchanged, {{"", "a", std::nullopt}}),
      },
      {"email", "phone"},
      {"fax"}};
  // A cell prints a line only for a side it has, so age gives just "+ age: 41" although the row's
  // title names both columns. The removed row has neither cells nor a left value and still gets an
  // empty minus line. The added row joins its members in order, and the default value of z prints
  // as nothing.
  EXPECT_EQ(report(owned, TABLE_ROWS, false),
            "Quorvel · CSV · 4 differences\na.csv ↔ b.csv\n"
            "Row 7 changed: name, age\n"
            "  - name: Bob\n"
            "  + name: Rob\n"
            "  + age: 41\n"
            "Row k2 removed\n"
            "  - \n"
            "Row  added\n"
            "  + id: 3, n: 4, z: \n"
            "Row [1,2] changed\n"
            "Row k5 unchanged\n"
            "  - : a\n"
            "Columns added: email, phone\n"
            "Columns removed: fax\n");
  // With colour on, only two fragments are checked: the first row's title with its first cell, and
  // the two column lines that end the report.
  const std::string coloured = report(owned, TABLE_ROWS, true);
  EXPECT_NE(coloured.find("\x1b[38;2;120;155;255mRow 7 changed: name, age\x1b[0m\n\x1b[31m  - name: Bob\x1b[0m\n"),
            std::string::npos);
  EXPECT_TRUE(coloured.ends_with("\x1b[32mColumns added: email, phone\x1b[0m\n\x1b[31mColumns removed: fax\x1b[0m\n"));
}

TEST(TerminalReport, CsvWithoutDifferencesShowsItsTexts) {
  OwnedResult owned("CSV", 0, "a.csv", "b.csv");
  owned.differences = TableResult{};
  // The texts differ in column order while the records are empty, so no diff is shown and one line
  // explains why unequal texts count as 0 differences.
  EXPECT_EQ(report(owned, TABLE_ROWS, false, {}, "a,b\n1,2\n", "b,a\n2,1\n"),
            "Quorvel · CSV · 0 differences\na.csv ↔ b.csv\n"
            "Their text differs only in what this comparison does not count, such as the order of rows or keys\n"
            "No differences found\n");
}

TEST(TerminalReport, DocumentList) {
  domain::LineDifference text;
  text.summary = "Page 1: line changed";
  text.left_preview = "old";
  text.right_preview = "new";
  domain::LineDifference formatting;
  formatting.summary = "Bold added";
  formatting.left_preview = "plain";
  formatting.right_preview = "bold";
  OwnedResult owned("PDF / Office", 2, "a.docx", "b.docx");
  // The flags run parallel to the records. The second one, true, makes "Bold added" print a single
  // "=" line with its right preview, and its left preview "plain" is not shown.
  owned.differences = ExtractedResult{{text, formatting}, {false, true}, {}, false};
  EXPECT_EQ(report(owned, DOCUMENT_LIST, false),
            "Quorvel · PDF / Office · 2 differences\na.docx ↔ b.docx\n"
            "Page 1: line changed\n  - old\n  + new\nBold added\n  = bold\n");
  EXPECT_EQ(report(owned, DOCUMENT_LIST, true),
            "\x1b[1;36mQuorvel · PDF / Office · 2 differences\na.docx ↔ b.docx\x1b[0m\n"
            "\x1b[38;2;120;155;255mPage 1: line changed\x1b[0m\n\x1b[31m  - old\x1b[0m\n\x1b[32m  + new\x1b[0m\n"
            "\x1b[38;2;120;155;255mBold added\x1b[0m\n\x1b[2m  = bold\x1b[0m\n");

  // Empty records still give a complete report: the heading, then the closing line.
  OwnedResult none("Notebook", 0, "a.ipynb", "b.ipynb");
  none.differences = ExtractedResult{};
  EXPECT_EQ(report(none, DOCUMENT_LIST, false), "Quorvel · Notebook · 0 differences\na.ipynb ↔ b.ipynb\nNo differences found\n");
}

TEST(TerminalReport, FolderTailHasNotesOnly) {
  OwnedResult owned("Folder", 0, "l", "r");
  owned.differences = EntryResult{};
  owned.set_warnings({"a warning"});
  owned.set_notes({"Compared by content", "tab\there"});
  // The order is fixed: warnings, counts, closing line, notes. The counts line says 0 warnings
  // beside a listed one, because `set_warnings` fills only the list and changes neither the
  // summary nor the records. The tab in the second note is kept as it is.
  EXPECT_EQ(report(owned, ENTRY_LIST, false),
            "Quorvel · Folder · 0 differences\nl ↔ r\n"
            "warning: a warning\n"
            "0 added, 0 removed, 0 changed, 0 warnings\n"
            "No differences found\n"
            "note: Compared by content\n"
            "note: tab\there\n");
}

TEST(TerminalReport, GitHeaderLinesSitInsideTheHeading) {
  OwnedResult owned("Binary file", 0, "a.bin", "b.bin");
  owned.differences = ByteResult{};
  // `options.git_notes` is a span over this vector, so the vector has to outlive the calls below.
  const std::vector<std::string> git_notes{"old mode 100644", "new mode 100755"};
  TerminalOptions options;
  options.git_notes = git_notes;
  EXPECT_EQ(report(owned, BYTE_REPORT, false, options),
            "Quorvel · Binary file · 0 differences\n"
            "old mode 100644\nnew mode 100755\n"
            "a.bin ↔ b.bin\nNo differences found\n");
  // The heading's colour is closed before git's lines, which are only bold, and opened again for
  // the line with the names. Without that second opening the names would print uncoloured.
  EXPECT_EQ(report(owned, BYTE_REPORT, true, options),
            "\x1b[1;36mQuorvel · Binary file · 0 differences\n"
            "\x1b[0m\x1b[1mold mode 100644\nnew mode 100755\n\x1b[0m\x1b[1;36m"
            "a.bin ↔ b.bin\x1b[0m\n\x1b[32mNo differences found\x1b[0m\n");
}

TEST(TerminalReport, SidesWithoutTextFallBackToTheValueList) {
  OwnedResult owned("JSON", 0, "a.json", "b.json");
  owned.differences = StructuredResult{};
  // Neither text is passed, so there is nothing to diff. The heading then has the count and the
  // two names joined by the arrow instead of the --- and +++ lines of a diff.
  EXPECT_EQ(report(owned, DATA_DIFF, false), "Quorvel · JSON · 0 differences\na.json ↔ b.json\nNo differences found\n");
}

TEST(TerminalReport, LongDataLinesShowValuesInsteadOfADiff) {
  OwnedResult owned("JSON", 1, "a.json", "b.json");
  owned.differences = StructuredResult{{structured(domain::DifferenceType::Changed, "Value changed", Value(1), Value(2))}};
  // The line is 14 + 480 + 2 = 496 characters long. Only the left side gets it, which shows that
  // one long side is enough to switch to the values.
  const std::string long_line = "{\"a\":1,\"pad\":\"" + std::string(480, 'x') + "\"}";
  EXPECT_EQ(report(owned, DATA_DIFF, false, {}, long_line, "{\"a\":2}"),
            "Quorvel · JSON · 1 difference\na.json ↔ b.json\n~  Value changed\n  - 1\n  + 2\n");
  // Modes that are not data modes diff long lines too.
  EXPECT_TRUE(report(owned, TITLED_DIFF, false, {}, long_line, "{\"a\":2}").starts_with("Quorvel · JSON\n--- a.json"));
}

TEST(TerminalReport, DataTextsThatDifferOnlyInWhatIsNotCounted) {
  OwnedResult owned("JSON", 0, "a.json", "b.json");
  owned.differences = StructuredResult{};
  // The same members in another order: the records are empty but the texts are unequal, so the
  // explaining line appears.
  EXPECT_EQ(report(owned, DATA_DIFF, false, {}, "{\"a\":1,\"b\":2}\n", "{\"b\":2,\"a\":1}\n"),
            "Quorvel · JSON · 0 differences\na.json ↔ b.json\n"
            "Their text differs only in what this comparison does not count, such as the order of rows or keys\n"
            "No differences found\n");
  // Equal texts need no explanation, so only the closing line follows the heading.
  EXPECT_EQ(report(owned, DATA_DIFF, false, {}, "{}\n", "{}\n"),
            "Quorvel · JSON · 0 differences\na.json ↔ b.json\nNo differences found\n");
}

TEST(TerminalReport, ApiBlockAfterTheClosingLine) {
  OwnedResult owned("API schema", 0, "v1.yaml", "v2.yaml");
  std::vector<domain::ApiFinding> findings{{"/a", std::nullopt, domain::Compatibility::NonBreaking, "Added"}};
  owned.differences = StructuredResult{{}, findings};
  const std::string_view schema = "openapi: 3.0.0\n";
  // A single non-breaking finding is not listed by its description; it only leads to the sentence
  // that closes the report.
  EXPECT_EQ(report(owned, TITLED_DIFF, true, {}, schema, schema),
            "\x1b[1;36mQuorvel · API schema · 0 differences\nv1.yaml ↔ v2.yaml\x1b[0m\n"
            "\x1b[32mNo differences found\x1b[0m\n"
            "\x1b[1;36mNo breaking API changes found by the heuristic rules\x1b[0m\n");

  findings.push_back({"/b", "rule", domain::Compatibility::Breaking, "Path removed"});
  findings.push_back({"/c", std::nullopt, domain::Compatibility::Review, "Type \x1b changed"});
  owned.differences = StructuredResult{{}, findings};
  // Of the three findings the breaking one and the one to review are counted and listed, marked
  // "!" and "?". The non-breaking one no longer shows. The ESC character in a description is
  // replaced by the visible symbol U+241B.
  const std::string plain = report(owned, TITLED_DIFF, false, {}, schema, schema);
  EXPECT_TRUE(plain.ends_with("No differences found\n1 breaking API change, 1 item to review\n! Path removed\n"
                              "? Type \u241B changed\n"))
      << plain;
}

TEST(TerminalReport, TextComparisonIsATextDiffUnderItsRules) {
  OwnedResult owned("Plain Text", 2, "a.txt", "b.txt");
  owned.differences = LineResult{};
  domain::TextCompareOptions text;
  TerminalOptions options;
  // The options keep a pointer to `text`, so the later changes to its rules reach the next reports
  // without setting it again.
  options.text = &text;
  text.normalize_line_endings = false;
  // The two lines differ only in their endings, so the diff names them, CRLF and LF. A diff
  // heading has no count, which is why the total of 2 does not show.
  EXPECT_EQ(report(owned, TEXT_DIFF, false, options, "same\r\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\n"
            "@@ -1,1 +1,1 @@\n    1       - same (CRLF)\n          1 + same (LF)\n");
  // Both rules are needed for the next pair: "Same\r\n" and "same\n" differ in ending and in case.
  text.normalize_line_endings = true;
  text.ignore_case = true;
  owned.result.summary.total = 0;
  EXPECT_EQ(report(owned, TEXT_DIFF, false, options, "Same\r\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\nNo differences found\n");
  // Rules that do not compile: the diff runs without them.
  text.number_tolerance = "not a number";
  owned.result.summary.total = 1;
  // `ignore_case` is still on, yet Same and same show as a change: one rule that does not compile
  // drops the others with it.
  EXPECT_EQ(report(owned, TEXT_DIFF, false, options, "Same\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\n@@ -1,1 +1,1 @@\n    1       - Same\n          1 + same\n");
}

TEST(TerminalReport, LinesInAnyOrderListSummariesAndPreviews) {
  OwnedResult owned("Plain Text", 2, "a.txt", "b.txt");
  domain::LineDifference removed;
  removed.summary = "Line 2 removed";
  removed.left_preview = "b";
  domain::LineDifference added;
  added.summary = "Line 3 added";
  added.right_preview = "c\x1b";
  owned.differences = LineResult{{removed, added}, std::nullopt};
  domain::TextCompareOptions text;
  // This rule turns the text diff into a list of the line records, since a diff by position says
  // little when order does not count. The heading changes to the form with a count.
  text.ignore_line_order = true;
  TerminalOptions options;
  options.text = &text;
  // Each record has a preview on one side only and so prints one coloured line under its
  // uncoloured summary.
  EXPECT_EQ(report(owned, TEXT_DIFF, true, options, "a\nb\n", "a\nc\n"),
            "\x1b[1;36mQuorvel · Plain Text · 2 differences\na.txt ↔ b.txt\x1b[0m\n"
            "Line 2 removed\n\x1b[31m  - b\x1b[0m\n"
            "Line 3 added\n\x1b[32m  + c\u241B\x1b[0m\n");
}

TEST(TerminalReport, DataModesDiffTheirTextsUnderTheirLabel) {
  OwnedResult owned("YAML", 1, "a.yaml", "b.yaml");
  // The records stay empty although the total is 1: the diff below comes from the two texts alone.
  owned.differences = StructuredResult{};
  const std::vector<std::string> git_notes{"new file mode 100644"};
  TerminalOptions options;
  options.context = 0;
  options.git_notes = git_notes;
  EXPECT_EQ(report(owned, DATA_DIFF, false, options, "a: 1\nb: 2\n", "a: 1\nb: 3\n"),
            "Quorvel · YAML\nnew file mode 100644\n--- a.yaml\n+++ b.yaml\n"
            "@@ -2,1 +2,1 @@\n    2       - b: 2\n          2 + b: 3\n");
}

TEST(TerminalReport, NoEscapeWithColourOff) {
  // ESC characters go in through a side's name, a record's description, a warning and a note. With
  // colour off the report adds none of its own, so one found in the output must have come from
  // these inputs.
  OwnedResult owned("SQLite", 1, "a\x1b.db", "b.db");
  owned.differences = StructuredResult{{structured(domain::DifferenceType::Removed, "Table \x1b[2J dropped")}};
  owned.set_warnings({"\x1b]0;title\x07"});
  owned.set_notes({"\x1b[31m"});
  owned.result.summary.warnings = 1;
  EXPECT_FALSE(has_escape(report(owned, STRUCTURED_LIST, false)));
}

TEST(TerminalReport, EachViewOfTheTableHasARendererOfItsOwn) {
  using V = comparison::registry::TerminalView;
  // Identity is compared by address, so two views that share one renderer fail on the second
  // insert even if the renderers' contents are equal.
  std::set<const TerminalRenderer*> seen;
  // The views are listed by hand; a new one is checked only once it is added here.
  for (const V view : {V::StructuredList, V::ValueList, V::TableRows, V::EntryList, V::ByteReport, V::DocumentList,
                       V::TextDiff, V::DataDiff, V::TitledDiff}) {
    const TerminalRenderer& renderer = renderer_for(view);
    EXPECT_NE(renderer.body, nullptr) << static_cast<int>(view);
    EXPECT_TRUE(seen.insert(&renderer).second) << static_cast<int>(view);
  }
}

}  // namespace
}  // namespace quorvel::cli::reports
