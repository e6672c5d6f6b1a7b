/*
 * Pins the summary line, the difference count phrase and the JSON result document to exact
 * strings. executed makes a CliExecution from a mode name and counts, and the tests then set the
 * optional parts they need. No comparison runs, so the counts and the rows are whatever a test
 * puts there.
 */
#include "face/cli/summary_line.hpp"

#include <gtest/gtest.h>

#include "face/cli/cli_execution.hpp"
#include "dispatch/registry/modes.hpp"

namespace quorvel::cli {
namespace {

// Counts that a caller does not name stay zero. The mode comes from the registry, so the name has
// to be one it knows before summary_line can read it.
CliExecution executed(std::string_view mode, domain::ComparisonSummary summary) {
  CliExecution execution;
  execution.mode = comparison::registry::find_mode(mode);
  execution.run.summary = summary;
  return execution;
}

TEST(SummaryLine, CountsWithPluralsAndTheWarningsPart) {
  EXPECT_EQ(summary_line(executed("json", {.changed = 1, .total = 1})),
            "json: 1 difference (0 added, 0 removed, 1 changed, 0 warnings)\n");
  EXPECT_EQ(summary_line(executed("text", {})), "text: 0 differences (0 added, 0 removed, 0 changed, 0 warnings)\n");
  EXPECT_EQ(summary_line(executed("text", {.added = 1, .removed = 1, .total = 2})),
            "text: 2 differences (1 added, 1 removed, 0 changed, 0 warnings)\n");
  // 1 changed and 2 type changes make the 3 shown. They fill the total of 3 by themselves, so the
  // 2 warnings are described as not counted.
  EXPECT_EQ(summary_line(executed("yaml", {.changed = 1, .type_changes = 2, .warnings = 2, .total = 3})),
            "yaml: 3 differences (0 added, 0 removed, 3 changed, 2 warnings, not counted as differences)\n");
}

TEST(SummaryLine, FormattingMovedAndBreakingParts) {
  // Formatting brings a semicolon and the moved part a comma, so both fit between the changed
  // count and the warnings.
  auto execution = executed("document", {.changed = 1, .total = 3, .formatting = 3, .moved = 2});
  EXPECT_EQ(summary_line(execution),
            "document: 3 differences (0 added, 0 removed, 1 changed; 3 of formatting, 2 moved, 0 warnings)\n");
  execution = executed("api", {.changed = 3, .total = 3});
  execution.breaking = 2;
  execution.to_review = 1;
  EXPECT_EQ(summary_line(execution), "api: 3 differences (0 added, 0 removed, 3 changed, 0 warnings; 2 breaking, 1 to review)\n");
  // Clearing to_review drops its words and their comma, while the breaking count stays.
  execution.to_review.reset();
  EXPECT_EQ(summary_line(execution), "api: 3 differences (0 added, 0 removed, 3 changed, 0 warnings; 2 breaking)\n");
  execution.breaking.reset();
  // to_review depends on breaking: without a breaking count the 4 is not shown.
  execution.to_review = 4;
  EXPECT_EQ(summary_line(execution), "api: 3 differences (0 added, 0 removed, 3 changed, 0 warnings)\n");
}

TEST(SummaryLine, TableRowsOnlyWhenTheyAreFewerThanTheDifferences) {
  auto execution = executed("csv", {.changed = 5, .total = 5});
  // Two rows stand against a total of 5 changed cells, so the line says in how many rows they lie.
  execution.run.differences = comparison::runner::TableResult{{domain::CsvRowDifference{}, domain::CsvRowDifference{}}, {}, {}};
  EXPECT_EQ(summary_line(execution), "csv: 5 differences in 2 rows (0 added, 0 removed, 5 changed, 0 warnings)\n");
  // The same two rows now equal the total, so the row part disappears.
  execution.run.summary = {.changed = 2, .total = 2};
  EXPECT_EQ(summary_line(execution), "csv: 2 differences (0 added, 0 removed, 2 changed, 0 warnings)\n");
  execution.mode = comparison::registry::find_mode("json");
  // 2 differences against a total of 5 would qualify by number, but a structured result has no
  // rows to name.
  execution.run.differences = comparison::runner::StructuredResult{std::vector<domain::StructuredDifference>(2), {}};
  execution.run.summary = {.changed = 5, .total = 5};
  EXPECT_EQ(summary_line(execution), "json: 5 differences (0 added, 0 removed, 5 changed, 0 warnings)\n");
}

TEST(DifferenceCount, WarningsCountedInTheTotalAreNamed) {
  // No warnings field is set here: the phrase takes what the total holds beyond the changes, 5 -
  // (1 + 2) = 2.
  EXPECT_EQ(difference_count({.added = 1, .changed = 2, .total = 5}), "5 differences, including 2 warnings");
  EXPECT_EQ(difference_count({.added = 1, .total = 2}), "2 differences, including 1 warning");
  EXPECT_EQ(difference_count({.changed = 3, .total = 3}), "3 differences");
  EXPECT_EQ(difference_count({.changed = 1, .total = 1}), "1 difference");
}

TEST(ResultDocument, KeysInOrderAndOptionalMembersLeftOut) {
  CliExecution execution = executed("text", {});
  // The tab must come out as a backslash and a "t", which the raw string below holds as two
  // characters. The accented letter is not escaped.
  execution.left_name = "a\tb";
  execution.right_name = "é";
  // Empty differences and warnings are still written as empty lists, while notes, the breaking
  // counts and the column lists are absent.
  EXPECT_EQ(result_document(execution), R"({
  "mode": "text",
  "left": "a\tb",
  "right": "é",
  "summary": {
    "added": 0,
    "removed": 0,
    "changed": 0,
    "typeChanges": 0,
    "warnings": 0,
    "total": 0
  },
  "differences": [],
  "warnings": []
})");
}

TEST(ResultDocument, EveryMemberWhenPresent) {
  CliExecution execution = executed("csv", {.changed = 1, .warnings = 1, .unverified_warnings = 1, .total = 2});
  execution.left_name = "l";
  execution.right_name = "r";
  // A breaking count of 0 is still a value, so it is printed, unlike the unset one in the test
  // before.
  execution.breaking = 0;
  execution.to_review = 1;
  value::Object nested;
  // An empty object inside another must print as {} on one line, at the right depth.
  nested.push("empty", value::Value::object());
  domain::CsvRowDifference row;
  // Only the left value is set, as fits a removed row, so "right" prints as null.
  row.key = "1";
  row.difference_type = domain::RowDifferenceType::Removed;
  row.left = value::Value(std::move(nested));
  // After the rows come the added columns, then the removed ones.
  execution.run.differences = comparison::runner::TableResult{{row}, {"Total"}, {"Old"}};
  execution.run.warnings = {"w"};
  execution.run.notes = {"n"};
  EXPECT_EQ(result_document(execution), R"({
  "mode": "csv",
  "left": "l",
  "right": "r",
  "summary": {
    "added": 0,
    "removed": 0,
    "changed": 1,
    "typeChanges": 0,
    "warnings": 1,
    "unverifiedWarnings": 1,
    "total": 2
  },
  "breaking": 0,
  "toReview": 1,
  "differences": [
    {
      "index": 0,
      "key": "1",
      "differenceType": "removed",
      "left": {
        "empty": {}
      },
      "right": null,
      "changedCells": []
    }
  ],
  "warnings": [
    "w"
  ],
  "notes": [
    "n"
  ],
  "addedColumns": [
    "Total"
  ],
  "removedColumns": [
    "Old"
  ]
})");
}

}  // namespace
}  // namespace quorvel::cli
