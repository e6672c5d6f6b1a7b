/*
 * Checks whole reports, mode by mode, against their exact text, with and without colour. Most
 * tests fill an OwnedResult by hand, and the report helper wraps it in an execution and renders
 * it; tests that need API findings build the execution themselves. Since no comparison runs, the
 * total, the warnings and the differences are whatever the test sets and must be kept in step by
 * hand.
 */
#include "cli/terminal_report.hpp"

#include <gtest/gtest.h>

#include "cli/terminal_report_test_support.hpp"
#include "domain/line_difference.hpp"
#include "domain/structured_difference.hpp"

namespace quorvel::cli {
namespace {

using test_support::array_of;
using test_support::has_escape;
using test_support::object_of;
using test_support::OwnedResult;
using value::Value;

// A default environment, passed in so that the results do not hang on the terminal the tests run
// in.
ColourEnvironment piped() { return {}; }

// Leaving out both texts sends the modes that diff texts to the value list instead.
std::string report(const OwnedResult& owned, bool colour, const arguments::CompareOptions& base = {},
                   std::optional<std::string_view> left_text = std::nullopt,
                   std::optional<std::string_view> right_text = std::nullopt) {
  TerminalExecution execution;
  execution.result = owned.result;
  execution.left_source.text = left_text;
  execution.right_source.text = right_text;
  arguments::CompareOptions options = base;
  // Replaces any colour choice in base, so setting one there has no effect.
  options.color = colour ? arguments::ColorChoice::Always : arguments::ColorChoice::Never;
  return terminal_report(execution, options, piped());
}

// The path is the same for all of them; none of the expected reports shows it.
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

// The heading counts 2 differences but only one is listed. The warning appears once, from the
// result's own list, and is followed by the summary's warning note.
TEST(TerminalReport, StructuredListLeavesWarningsToTheTail) {
  OwnedResult owned("env", 2, ".env", ".env.prod");
  owned.differences = domain::to_value(std::vector<domain::StructuredDifference>{
      structured(domain::DifferenceType::Changed, "PORT changed", Value("80"), Value("81")),
      structured(domain::DifferenceType::Warning, "Repeated key PORT"),
  });
  // The tail reads this list, not the warning among the differences, so the test has to fill both.
  owned.result.warnings = {"Repeated key PORT"};
  owned.result.summary.changed = 1;
  owned.result.summary.warnings = 1;
  EXPECT_EQ(report(owned, false),
            "Quorvel · Environment file · 2 differences\n.env ↔ .env.prod\n"
            "~  PORT changed\n"
            "warning: Repeated key PORT\n" +
                *owned.result.summary.warning_note() + "\n");
}

// The first entry has two values, the second a null left one, which must give no "-" line.
TEST(TerminalReport, ValueListShowsBothValues) {
  OwnedResult owned("http", 1, "a.http", "b.http");
  owned.differences = domain::to_value(std::vector<domain::StructuredDifference>{
      structured(domain::DifferenceType::Changed, "Header changed", Value("x\x1b"), Value(value::Array{Value(1)})),
      structured(domain::DifferenceType::Added, "Added", Value(), Value(true)),
  });
  EXPECT_EQ(report(owned, false),
            "Quorvel · HTTP message · 1 difference\na.http ↔ b.http\n"
            "~  Header changed\n"
            "  - \"x\\u001b\"\n"
            "  + [1]\n"
            "+  Added\n"
            "  + true\n");
  // In the entry line only the marker is coloured, while each value line is coloured from its
  // indent to its end.
  EXPECT_EQ(report(owned, true),
            "\x1b[1;36mQuorvel · HTTP message · 1 difference\na.http ↔ b.http\x1b[0m\n"
            "\x1b[33m~\x1b[0m  Header changed\n"
            "\x1b[31m  - \"x\\u001b\"\x1b[0m\n"
            "\x1b[32m  + [1]\x1b[0m\n"
            "\x1b[32m+\x1b[0m  Added\n"
            "\x1b[32m  + true\x1b[0m\n");
}

// An object with none of the expected members does not read as a structured difference, so the
// report falls back to indented JSON.
TEST(TerminalReport, ValueListShowsRawJsonThatDoesNotRead) {
  OwnedResult owned("http", 1, "a", "b");
  owned.differences = array_of({object_of({{"odd", "bidi \u202E here"}})});
  // The direction override is replaced by visible text, while the line breaks of the layout
  // survive.
  EXPECT_EQ(report(owned, false),
            "Quorvel · HTTP message · 1 difference\na ↔ b\n[\n  {\n    \"odd\": \"bidi <U+202E> here\"\n  }\n]\n");
  // One colour span covers the whole JSON block, not one for each line.
  EXPECT_EQ(report(owned, true),
            "\x1b[1;36mQuorvel · HTTP message · 1 difference\na ↔ b\x1b[0m\n"
            "\x1b[38;2;210;215;225m[\n  {\n    \"odd\": \"bidi <U+202E> here\"\n  }\n]\x1b[0m\n");
}

// A type of nullopt leaves the member out altogether, which is how the default of "changed" is
// tested.
Value csv_row(Value key, std::optional<std::string> type, std::vector<std::pair<std::string, Value>> extra) {
  std::vector<std::pair<std::string, Value>> members{{"key", std::move(key)}};
  if (type) members.emplace_back("differenceType", *type);
  for (auto& member : extra) members.push_back(std::move(member));
  return object_of(std::move(members));
}

Value cell(Value column, Value left, Value right) {
  return object_of({{"column", std::move(column)}, {"leftValue", std::move(left)}, {"rightValue", std::move(right)}});
}

// Runs one table through the odd shapes a row can take. In order: a changed row with a null cell
// value and a cell that is not an object, a removed row without its cells, an added row with a
// null key, a row with an array as key and no type, a row of another type with an unnamed column,
// and an element that is not a row.
TEST(TerminalReport, CsvRows) {
  OwnedResult owned("csv", 4, "a.csv", "b.csv");
  owned.differences = array_of({
      csv_row(Value(7), "changed",
              {{"changedCells", array_of({cell("name", "Bob", "Rob"), cell("age", Value(), "41"), Value(3)})}}),
      csv_row("k2", "removed", {}),
      csv_row(Value(), "added", {{"right", object_of({{"id", "3"}, {"n", Value(4)}, {"z", Value()}})}}),
      csv_row(array_of({Value(1), Value(2)}), std::nullopt, {}),
      csv_row("k5", "moved", {{"changedCells", array_of({object_of({{"leftValue", "a"}})})}}),
      Value("not an object"),
  });
  owned.result.added_columns = {"email", "phone"};
  owned.result.removed_columns = {"fax"};
  // Empty texts leave visible traces: a null key gives two spaces in "Row  added", the missing
  // left object gives a bare "  - ", and the cell without a column gives "  - : a". The array key
  // prints as compact JSON, "[1,2]".
  EXPECT_EQ(report(owned, false),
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
            "Row k5 moved\n"
            "  - : a\n"
            "Row  changed\n"
            "Columns added: email, phone\n"
            "Columns removed: fax\n");
  // Only the first row and the tail are checked in colour; the plain text above covers the rest.
  const std::string coloured = report(owned, true);
  EXPECT_NE(coloured.find("\x1b[38;2;120;155;255mRow 7 changed: name, age\x1b[0m\n\x1b[31m  - name: Bob\x1b[0m\n"),
            std::string::npos);
  // Also proves the order: the column lines close the report, added before removed.
  EXPECT_TRUE(coloured.ends_with("\x1b[32mColumns added: email, phone\x1b[0m\n\x1b[31mColumns removed: fax\x1b[0m\n"));
}

// Two kinds of document change: a text change shows both previews, a formatting change only the
// right one, so "plain" must not appear in the output.
TEST(TerminalReport, DocumentList) {
  domain::LineDifference text;
  text.summary = "Page 1: line changed";
  text.left_preview = "old";
  text.right_preview = "new";
  domain::LineDifference formatting;
  formatting.summary = "Bold added";
  formatting.left_preview = "plain";
  formatting.right_preview = "bold";
  OwnedResult owned("document", 2, "a.docx", "b.docx");
  owned.differences = domain::to_value(std::vector<domain::LineDifference>{text, formatting});
  // Inserted into the written value afterwards, because the report reads this member from the raw
  // element.
  owned.differences.as_array()[1].as_object().insert("documentChange", "formatting");
  EXPECT_EQ(report(owned, false),
            "Quorvel · PDF / Office · 2 differences\na.docx ↔ b.docx\n"
            "Page 1: line changed\n  - old\n  + new\nBold added\n  = bold\n");
  EXPECT_EQ(report(owned, true),
            "\x1b[1;36mQuorvel · PDF / Office · 2 differences\na.docx ↔ b.docx\x1b[0m\n"
            "\x1b[38;2;120;155;255mPage 1: line changed\x1b[0m\n\x1b[31m  - old\x1b[0m\n\x1b[32m  + new\x1b[0m\n"
            "\x1b[38;2;120;155;255mBold added\x1b[0m\n\x1b[2m  = bold\x1b[0m\n");

  // Differences that cannot be read leave the heading, and the total of 0 still brings the closing
  // line.
  OwnedResult none("notebook", 0, "a.ipynb", "b.ipynb");
  none.differences = Value("unreadable");
  EXPECT_EQ(report(none, false), "Quorvel · Notebook · 0 differences\na.ipynb ↔ b.ipynb\nNo differences found\n");
}

// The warning and its counts stand above the closing line, so they come from the body. Their
// appearing once shows that the tail does not repeat them, and the added column is left out
// although it is set.
TEST(TerminalReport, FolderTailHasNotesOnly) {
  OwnedResult owned("folder", 0, "l", "r");
  owned.result.warnings = {"a warning"};
  owned.result.added_columns = {"never shown"};
  // The second note shows that a tab passes the sanitizer unchanged.
  owned.result.notes = {"Compared by content", "tab\there"};
  EXPECT_EQ(report(owned, false),
            "Quorvel · Folder · 0 differences\nl ↔ r\n"
            "warning: a warning\n"
            "0 added, 0 removed, 0 changed, 0 warnings\n"
            "No differences found\n"
            "note: Compared by content\n"
            "note: tab\there\n");
}

// The git lines go between the title and the file names, not above or below the heading.
TEST(TerminalReport, GitHeaderLinesSitInsideTheHeading) {
  OwnedResult owned("binary", 0, "a.bin", "b.bin");
  arguments::CompareOptions options;
  options.git_notes = {"old mode 100644", "new mode 100755"};
  EXPECT_EQ(report(owned, false, options),
            "Quorvel · Binary file · 0 differences\n"
            "old mode 100644\nnew mode 100755\n"
            "a.bin ↔ b.bin\nNo differences found\n");
  // The heading colour is closed before the bold block and opened again after it; without that the
  // file names would lose their colour.
  EXPECT_EQ(report(owned, true, options),
            "\x1b[1;36mQuorvel · Binary file · 0 differences\n"
            "\x1b[0m\x1b[1mold mode 100644\nnew mode 100755\n\x1b[0m\x1b[1;36m"
            "a.bin ↔ b.bin\x1b[0m\n\x1b[32mNo differences found\x1b[0m\n");
}

// With no text on either side the JSON mode cannot diff, and the value list finds nothing to print
// but the heading.
TEST(TerminalReport, SidesWithoutTextFallBackToTheValueList) {
  OwnedResult owned("json", 0, "a.json", "b.json");
  EXPECT_EQ(report(owned, false), "Quorvel · JSON · 0 differences\na.json ↔ b.json\nNo differences found\n");
}

TEST(TerminalReport, LongDataLinesShowValuesInsteadOfADiff) {
  OwnedResult owned("json", 1, "a.json", "b.json");
  owned.differences = domain::to_value(std::vector<domain::StructuredDifference>{
      structured(domain::DifferenceType::Changed, "Value changed", Value(1), Value(2))});
  // 14 characters before the padding, 480 of padding and 2 after it make 496, over the limit of
  // 400. The short right side shows that one long side is enough.
  const std::string long_line = "{\"a\":1,\"pad\":\"" + std::string(480, 'x') + "\"}";
  EXPECT_EQ(report(owned, false, {}, long_line, "{\"a\":2}"),
            "Quorvel · JSON · 1 difference\na.json ↔ b.json\n~  Value changed\n  - 1\n  + 2\n");
}

// The total is 0 in both cases. Texts that differ bring the remark about uncounted differences;
// identical texts must not.
TEST(TerminalReport, DataTextsThatDifferOnlyInWhatIsNotCounted) {
  OwnedResult owned("json", 0, "a.json", "b.json");
  EXPECT_EQ(report(owned, false, {}, "{\"a\":1,\"b\":2}\n", "{\"b\":2,\"a\":1}\n"),
            "Quorvel · JSON · 0 differences\na.json ↔ b.json\n"
            "Their text differs only in what this comparison does not count, such as the order of rows or keys\n"
            "No differences found\n");
  EXPECT_EQ(report(owned, false, {}, "{}\n", "{}\n"),
            "Quorvel · JSON · 0 differences\na.json ↔ b.json\nNo differences found\n");
}

// The findings are printed after the closing line and do not depend on the total, which stays 0
// throughout.
TEST(TerminalReport, ApiBlockAfterTheClosingLine) {
  OwnedResult owned("api", 0, "v1.yaml", "v2.yaml");
  TerminalExecution execution;
  execution.result = owned.result;
  execution.left_source.text = "openapi: 3.0.0\n";
  execution.right_source.text = "openapi: 3.0.0\n";
  // A non-breaking finding alone is not listed and gives the sentence that no breaking change was
  // found.
  execution.findings =
      std::vector<domain::ApiFinding>{{"/a", std::nullopt, domain::Compatibility::NonBreaking, "Added"}};
  arguments::CompareOptions options;
  options.color = arguments::ColorChoice::Always;
  EXPECT_EQ(terminal_report(execution, options, piped()),
            "\x1b[1;36mQuorvel · API schema · 0 differences\nv1.yaml ↔ v2.yaml\x1b[0m\n"
            "\x1b[32mNo differences found\x1b[0m\n"
            "\x1b[1;36mNo breaking API changes found by the heuristic rules\x1b[0m\n");

  // Now one breaking and one review finding join it: the count line names 1 and 1, and the
  // non-breaking one stays out. The escape character in the description must come out as its
  // visible symbol.
  execution.findings->push_back({"/b", "rule", domain::Compatibility::Breaking, "Path removed"});
  execution.findings->push_back({"/c", std::nullopt, domain::Compatibility::Review, "Type \x1b changed"});
  options.color = arguments::ColorChoice::Never;
  const std::string plain = terminal_report(execution, options, piped());
  EXPECT_TRUE(plain.ends_with("No differences found\n1 breaking API change, 1 item to review\n! Path removed\n"
                              "? Type \u241B changed\n"))
      << plain;
}

// Runs three comparisons on the same result, changing the options step by step, so the order of
// the blocks matters.
TEST(TerminalReport, TextComparisonIsATextDiffUnderItsRules) {
  OwnedResult owned("text", 2, "a.txt", "b.txt");
  arguments::CompareOptions options;
  options.text.normalize_line_endings = false;
  // With endings kept apart, equal words still differ, and each line names its ending.
  EXPECT_EQ(report(owned, false, options, "same\r\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\n"
            "@@ -1,1 +1,1 @@\n    1       - same (CRLF)\n          1 + same (LF)\n");
  // Endings and case are now both ignored, so the diff has no hunks. The closing line comes from
  // the total, which is set to 0 by hand to match.
  options.text.normalize_line_endings = true;
  options.text.ignore_case = true;
  owned.result.summary.total = 0;
  EXPECT_EQ(report(owned, false, options, "Same\r\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\nNo differences found\n");
  // Rules that do not compile: the diff runs without them.
  options.text.number_tolerance = "not a number";
  // ignore_case is still on, yet "Same" and "same" differ here, because the failed tolerance takes
  // all the rules down with it.
  owned.result.summary.total = 1;
  EXPECT_EQ(report(owned, false, options, "Same\n", "same\n"),
            "Quorvel · Plain Text\n--- a.txt\n+++ b.txt\n@@ -1,1 +1,1 @@\n    1       - Same\n          1 + same\n");
}

// Each entry shows its summary and whichever preview it has; the number 5 among them is passed
// over. The summaries stay unpainted even with colour on.
TEST(TerminalReport, LinesInAnyOrderListSummariesAndPreviews) {
  OwnedResult owned("text", 2, "a.txt", "b.txt");
  owned.differences = array_of({object_of({{"summary", "Line 2 removed"}, {"leftPreview", "b"}}),
                                object_of({{"summary", "Line 3 added"}, {"rightPreview", "c\x1b"}}), Value(5)});
  TerminalExecution execution;
  execution.result = owned.result;
  execution.left_source.text = "a\nb\n";
  execution.right_source.text = "a\nc\n";
  // Set but empty: in other text output this would add the sentence about no breaking changes. Its
  // absence below shows that the unordered list returns first.
  execution.findings = std::vector<domain::ApiFinding>{};
  arguments::CompareOptions options;
  options.text.ignore_line_order = true;
  options.color = arguments::ColorChoice::Always;
  EXPECT_EQ(terminal_report(execution, options, piped()),
            "\x1b[1;36mQuorvel · Plain Text · 2 differences\na.txt ↔ b.txt\x1b[0m\n"
            "Line 2 removed\n\x1b[31m  - b\x1b[0m\n"
            "Line 3 added\n\x1b[32m  + c\u241B\x1b[0m\n");
}

// A context of 0 leaves only the changed second line in the hunk. The title is the mode's label,
// without a count, and the git line goes right below it.
TEST(TerminalReport, DataModesDiffTheirTextsUnderTheirLabel) {
  OwnedResult owned("yaml", 1, "a.yaml", "b.yaml");
  arguments::CompareOptions options;
  options.context = 0;
  options.git_notes = {"new file mode 100644"};
  EXPECT_EQ(report(owned, false, options, "a: 1\nb: 2\n", "a: 1\nb: 3\n"),
            "Quorvel · YAML\nnew file mode 100644\n--- a.yaml\n+++ b.yaml\n"
            "@@ -2,1 +2,1 @@\n    2       - b: 2\n          2 + b: 3\n");
}

// Puts escape characters in the file name, a description, a warning and a note, so the heading,
// the body and the tail are each tried.
TEST(TerminalReport, NoEscapeWithColourOff) {
  OwnedResult owned("sqlite", 1, "a\x1b.db", "b.db");
  owned.differences = domain::to_value(std::vector<domain::StructuredDifference>{
      structured(domain::DifferenceType::Removed, "Table \x1b[2J dropped")});
  owned.result.warnings = {"\x1b]0;title\x07"};
  owned.result.notes = {"\x1b[31m"};
  owned.result.summary.warnings = 1;
  // Looks only for escapes, not for exact text, so it holds when the wording changes.
  EXPECT_FALSE(has_escape(report(owned, false)));
}

}  // namespace
}  // namespace quorvel::cli
