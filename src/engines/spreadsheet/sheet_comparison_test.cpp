/*
 * Runs the spreadsheet comparison on small handwritten sheet texts and checks the summaries, line
 * places, per-sheet records, notes and counts that come back. `run` calls `compare` and collects
 * the summaries, and `keyed` builds options that give one sheet its key columns. The SheetReading
 * tests stop one step earlier and look, through `sheets_of`, at what `read` makes of a text. In
 * these texts a `[sheet=...]` line opens a sheet and `A1=x` sets a cell value, while `:=`, `#=`
 * and `@=` after the cell name give its formula, comment and link.
 */
#include "engines/spreadsheet/sheet_comparison.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engines/spreadsheet/reading.hpp"
#include "core/text_rules/text_rules.hpp"

namespace quorvel::comparison::document::spreadsheet {
namespace {

// Keeps the whole comparison beside its summaries, so a test can check the texts in one line and
// still look into places, records and notes.
struct Outcome {
  SheetComparison comparison;
  std::vector<std::string> summaries;
};

Outcome run(std::string_view left, std::string_view right, const domain::TextCompareOptions& options = {},
        bool formulas = false) {
  std::atomic<bool> cancel = false;
  auto compared = compare(left, right, options, formulas, cancel);
  // A failed comparison is reported with its message but does not end the helper: the test goes on
  // with an empty comparison.
  EXPECT_TRUE(compared) << (compared ? "" : compared.error().message());
  Outcome out{compared ? std::move(*compared) : SheetComparison{}, {}};
  for (const auto& d : out.comparison.result.differences) out.summaries.push_back(d.summary);
  return out;
}

// The key texts are passed on as written. They can be header titles or column letters, and the
// comparison decides which.
domain::TextCompareOptions keyed(std::string sheet, std::vector<std::string> keys) {
  domain::TextCompareOptions options;
  options.sheet_keys[std::move(sheet)] = std::move(keys);
  return options;
}

using Texts = std::vector<std::string>;

TEST(SheetComparison, AChangedCell) {
  // Rows 2 to 6 have no lines in the text, and still the difference is named by the sheet's own
  // row number, 7, not by its place in the list.
  const Outcome r = run("[sheet=Data]\nA1=id\nB1=v\nA7=7\nB7=12.5\n", "[sheet=Data]\nA1=id\nB1=v\nA7=7\nB7=13\n");
  ASSERT_EQ(r.summaries, Texts{"Data row 7 changed: B7"});
  const auto& d = r.comparison.result.differences[0];
  EXPECT_EQ(d.location, "Data row 7");
  EXPECT_EQ(d.left_preview, "B7: 12.5");
  EXPECT_EQ(d.right_preview, "B7: 13");
  // Lines of a difference count from 1: the sheet line is 1, A1 is 2, B1 is 3, A7 is 4 and B7 is
  // 5. The reading tests further down count from 0.
  EXPECT_EQ(d.left_line, 5u);
  EXPECT_EQ(d.right_line, 5u);
  EXPECT_EQ(r.comparison.result.summary.changed, 1u);
  EXPECT_EQ(r.comparison.result.summary.total, 1u);
  ASSERT_EQ(r.comparison.sheets.size(), 1u);
  const auto& record = r.comparison.sheets[0];
  // Left row 7, right row 7, changed column 1 (B, counted from 0) and index 0 in the list of
  // differences.
  EXPECT_EQ(record.rows, (std::vector<domain::SpreadsheetRowDifference>{{7, 7, {1}, 0}}));
  // The run starts at row 1 on both sides and has length 2 for the two rows present, 1 and 7. So
  // the changed row is part of it, and the gap between the row numbers does not count.
  EXPECT_EQ(record.runs, (std::vector<domain::SpreadsheetRowRun>{{1, 1, 2}}));
  EXPECT_EQ(record.left_name, "Data");
}

TEST(SheetComparison, EqualSheetsGiveOneRunAndNothingElse) {
  const std::string text = "[sheet=Data]\nA1=a\nA2=b\nA3=c\n";
  const Outcome r = run(text, text);
  EXPECT_TRUE(r.summaries.empty());
  // Three equal rows make a single run of length 3, which is how a sheet without differences still
  // gets a record.
  EXPECT_EQ(r.comparison.sheets[0].runs, (std::vector<domain::SpreadsheetRowRun>{{1, 1, 3}}));
  EXPECT_TRUE(r.comparison.result.notes.empty());
  EXPECT_EQ(r.comparison.result.left_text, "[sheet=Data]\nA1=a\nA2=b\nA3=c\n");
}

TEST(SheetComparison, RowsByContent) {
  struct Case {
    const char* name;
    std::string left;
    std::string right;
    Texts summaries;
  };
  // Rows pair by content before they are named. In the row that moved down, a and b are found
  // again at rows 3 and 4, so g pairs row 3 with row 5 and only its B cell differs, 7 against 70.
  // A change to just a comment or just a link has its own wording, but two changed cells fall back
  // to the plain list. After a rename, row summaries use the right name. A list of changed columns
  // stops after eight and ends in an ellipsis.
  const Case cases[] = {
      {"a row inserted on top", "[sheet=Data]\nA1=a\nB1=1\nA2=b\nB2=2\nA3=c\nB3=3\n",
       "[sheet=Data]\nA1=new\nB1=0\nA2=a\nB2=1\nA3=b\nB3=2\nA4=c\nB4=3\n", {"Data row 1 added"}},
      {"swapped rows", "[sheet=Data]\nA1=a\nA2=b\n", "[sheet=Data]\nA1=b\nA2=a\n", {"Data row 1 moved to row 2"}},
      {"a changed row that moved down", "[sheet=Data]\nA1=a\nB1=1\nA2=b\nB2=2\nA3=g\nB3=7\n",
       "[sheet=Data]\nA1=x\nB1=8\nA2=y\nB2=9\nA3=a\nB3=1\nA4=b\nB4=2\nA5=g\nB5=70\n",
       {"Data row 1 added", "Data row 2 added", "Data row 3 \u2192 5 changed: B3 \u2192 B5"}},
      {"a comment", "[sheet=Data]\nB7=5\nB7#=old\n", "[sheet=Data]\nB7=5\nB7#=new\n",
       {"Data row 7: the comment on B7 changed"}},
      {"a link", "[sheet=Data]\nB7=5\n", "[sheet=Data]\nB7=5\nB7@=Sheet2!A1\n", {"Data row 7: the link on B7 changed"}},
      {"a comment and a link", "[sheet=Data]\nB7=5\nC7=6\nB7#=old\n", "[sheet=Data]\nB7=5\nC7=6\nB7#=new\nC7@=x\n",
       {"Data row 7 changed: B7, C7"}},
      {"a renamed sheet", "[sheet=Sheet1]\nA1=a\n", "[sheet=Summary]\nA1=b\n",
       {"Sheet Sheet1 renamed to Summary", "Summary row 1 changed: A1"}},
      {"an added sheet", "[sheet=Data]\nA1=a\n", "[sheet=Data]\nA1=a\n\n[sheet=Costs]\nA1=x\nA2=y\n",
       {"Sheet Costs added", "Costs row 1 added", "Costs row 2 added"}},
      {"a removed sheet without rows", "[sheet=Data]\nA1=a\n[sheet=Old]\n", "[sheet=Data]\nA1=a\n", {"Sheet Old removed"}},
      {"ten changed columns", "[sheet=Data]\nA1=0\nB1=0\nC1=0\nD1=0\nE1=0\nF1=0\nG1=0\nH1=0\nI1=0\nJ1=0\n",
       "[sheet=Data]\nA1=1\nB1=1\nC1=1\nD1=1\nE1=1\nF1=1\nG1=1\nH1=1\nI1=1\nJ1=1\n",
       {"Data row 1 changed: A1, B1, C1, D1, E1, F1, G1, H1, \u2026"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.left, c.right).summaries, c.summaries) << c.name;
}

TEST(SheetComparison, OneSidedSheetsAndTheirPlaces) {
  // The sheet itself is a difference and comes before its rows, so the list holds the sheet at
  // index 0 and its rows at 1 and 2.
  const Outcome r = run("[sheet=Data]\nA1=a\n", "[sheet=Data]\nA1=a\n\n[sheet=Costs]\nA1=x\nA2=y\n");
  const auto& sheet = r.comparison.result.differences[0];
  EXPECT_EQ(sheet.location, "Sheet Costs");
  EXPECT_EQ(sheet.right_line, 4u);
  EXPECT_EQ(sheet.left_insert_at, 2u);
  EXPECT_EQ(sheet.right_preview, "Costs");
  const auto& row = r.comparison.result.differences[1];
  EXPECT_EQ(row.right_preview, "A1: x");
  EXPECT_EQ(row.right_line, 5u);
  ASSERT_EQ(r.comparison.sheets.size(), 2u);
  EXPECT_EQ(r.comparison.sheets[1].right_name, "Costs");
  EXPECT_FALSE(r.comparison.sheets[1].left_name);
  EXPECT_EQ(r.comparison.sheets[1].rows.size(), 2u);
  // The row record points back into the list of differences. Index 0 is the added sheet, so the
  // first row has index 1.
  EXPECT_EQ(r.comparison.sheets[1].rows[0].difference, 1u);
}

TEST(SheetComparison, NumberTolerance) {
  domain::TextCompareOptions options;
  // The tolerance is given as text. 12.0 and 12.00001 differ by 0.00001, well within 0.001, but
  // without the option the same pair counts as changed.
  options.number_tolerance = "0.001";
  const std::string left = "[sheet=Data]\nA1=k\nB1=12.0\nA2=z\nB2=1\n";
  const std::string right = "[sheet=Data]\nA1=k\nB1=12.00001\nA2=z\nB2=1\n";
  EXPECT_TRUE(run(left, right, options).summaries.empty());
  EXPECT_EQ(run(left, right).summaries, Texts{"Data row 1 changed: B1"});
  // A tolerance of 0 is not the same as none: the cells are compared as numbers, so 1.50 equals
  // 1.5 although the texts differ.
  options.number_tolerance = "0";
  EXPECT_TRUE(run("[sheet=D]\nA1=1.50\n", "[sheet=D]\nA1=1.5\n", options).summaries.empty());
}

TEST(SheetComparison, KeyColumns) {
  // Key 7 stands twice on the left. The first one, row 2, pairs with right row 3, and the second,
  // row 3, is left over and removed. Key 8 pairs row 4 with row 2 without any difference, and key
  // 9 exists only on the right.
  const std::string left = "[sheet=Data]\nA1=id\nB1=v\nA2=7\nB2=a\nA3=7\nB3=b\nA4=8\nB4=c\n";
  const std::string right = "[sheet=Data]\nA1=id\nB1=v\nA2=8\nB2=c\nA3=7\nB3=a\nA4=9\nB4=d\n";
  const Outcome r = run(left, right, keyed("Data", {"id"}));
  EXPECT_EQ(r.summaries, (Texts{"Data row 3 removed", "Data row 4 added"}));
  const auto& notes = r.comparison.result.notes;
  ASSERT_EQ(notes, Texts{"Left sheet Data contains duplicate key 7"});
  // The duplicate key is a note, and it also counts as a warning in the summary.
  EXPECT_EQ(r.comparison.result.summary.warnings, 1u);
  // A key by letter, a key found nowhere, a key for no compared sheet.
  EXPECT_EQ(run(left, right, keyed("data", {"A"})).summaries, r.summaries);
  // `Region` cannot be read as a column letter, so the note says it is not a header and suggests
  // using a letter. `Q` below does read as a letter, so its note says the column is past the last
  // one.
  EXPECT_EQ(run(left, right, keyed("Data", {"Region"})).comparison.result.notes[0],
            "Key column Region is not a header in the first row of sheet Data on either side, so its rows are matched "
            "by content; a column can also be named by its letter, such as A");
  EXPECT_EQ(run(left, right, keyed("Data", {"Q"})).comparison.result.notes[0],
            "Key column Q is past the last column of sheet Data on either side, so its rows are matched by content");
  const Outcome unused = run(left, right, keyed("Other", {"id"}));
  EXPECT_EQ(unused.comparison.result.notes.back(), "No compared sheet is named Other, so its key columns are not used");
}

TEST(SheetComparison, KeysFollowTheSwitches) {
  domain::TextCompareOptions options = keyed("Data", {"id"});
  options.ignore_case = true;
  const std::string left = "[sheet=Data]\nA1=id\nB1=v\nA2=ABC\nB2=1\nA3=x\nB3=2\n";
  const std::string right = "[sheet=Data]\nA1=id\nB1=v\nA2=x\nB2=2\nA3=abc\nB3=1\n";
  // With case ignored, ABC and abc are one key, so left row 2 pairs with right row 3 and the new
  // order gives no difference. Without the switch they are two keys, as the last check of this
  // test shows.
  EXPECT_TRUE(run(left, right, options).summaries.empty());
  // Keyed rows are never moved: only their content counts.
  EXPECT_EQ(run(left, right, keyed("Data", {"id"})).summaries, (Texts{"Data row 2 removed", "Data row 3 added"}));
}

TEST(SheetComparison, ACanceledReadIsTheError) {
  // The test calls `read` directly because `compare` takes a plain flag, which one thread could
  // not set halfway through. The check passes twice and cancels from the third poll on, so the
  // text must be long enough to be polled that often.
  std::string text = "[sheet=Big]\n";
  for (int i = 1; i <= 5'000; ++i) text += fmt::format("A{}=x\n", i);
  std::atomic<bool> cancel = false;
  std::atomic<int> polls = 0;
  // Canceled from within: the first poll of the second block of lines sees it.
  const CancelledCheck late = [&] { return ++polls > 2; };
  const domain::TextCompareOptions options;
  auto rules = text_rules::TextRules::compile(options, std::nullopt);
  ASSERT_TRUE(rules);
  const auto read_text = read(text, *rules, false, late);
  ASSERT_FALSE(read_text);
  EXPECT_EQ(read_text.error().message(), "Comparison canceled");
}

TEST(SheetComparison, LineBreaksInFormulasStayInTheirRow) {
  // A formula key is not escaped: its line feed must not split the row for the line comparison.
  const std::string left = "[sheet=D]\nA1=a\nA1:=\"x\\ny\"\nA2=b\nA3=c\n";
  // The differences lie below the formula row on purpose: if the line feed made an extra line in
  // row 1, the numbers of rows 2 and 4 could no longer come out right.
  const std::string right = "[sheet=D]\nA1=a\nA1:=\"x\\ny\"\nA2=B\nA3=c\nA4=d\n";
  EXPECT_EQ(run(left, right, {}, true).summaries, (Texts{"D row 2 changed: A2", "D row 4 added"}));
  // A backslash and "n" differ from a line feed.
  const std::string written = "[sheet=D]\nA1=a\nA1:=\"x\\\\ny\"\nA2=b\nA3=c\n";
  EXPECT_EQ(run(left, written, {}, true).summaries, Texts{"D row 1 changed: A1"});
}

TEST(SheetComparison, KeyResolutionPerSide) {
  const std::string left = "[sheet=Data]\nA1=id\nB1=v\nA2=1\nB2=x\n";
  const std::string right = "[sheet=Data]\nA1=code\nB1=v\nA2=1\nB2=x\n";
  EXPECT_EQ(run(left, right, keyed("Data", {"id"})).comparison.result.notes[0],
            "Key column id is not a header in the first row of sheet Data on the right, so its rows are matched by "
            "content; a column can also be named by its letter, such as A");
  // The header "ID" found by case on the left; two keys failing on different sides give two notes.
  const Outcome two = run(left, right, keyed("Data", {"ID", "code"}));
  // `ID` matches the left header `id` by case, and `code` is a header on the right only. The left
  // side thus fails with `code` and the right side with `ID`. As `ID` also reads as column
  // letters, its note speaks of the last column, not of a header.
  ASSERT_EQ(two.comparison.result.notes.size(), 2u);
  EXPECT_TRUE(two.comparison.result.notes[0].starts_with("Key column code is not a header in the first row of sheet Data on the left"));
  EXPECT_TRUE(two.comparison.result.notes[1].starts_with("Key column ID is past the last column of sheet Data on the right"));
}

TEST(SheetComparison, RowsInAnotherOrder) {
  std::string left = "[sheet=Data]\nA1=Code\nB1=Name\n";
  std::string right = left;
  for (int i = 0; i < 100; ++i) {
    left += fmt::format("A{0}=c{1}\nB{0}=n{1}\n", i + 2, i);
    // The right side holds the same 100 rows in reverse, so no row keeps its place. Both columns
    // would do as a key, and the note names only the first, Code.
    right += fmt::format("A{0}=c{1}\nB{0}=n{1}\n", i + 2, 99 - i);
  }
  const Outcome r = run(left, right);
  EXPECT_EQ(r.comparison.result.notes.back(),
            "Rows of sheet Data seem to be in another order; to compare them wherever they are, match them by key "
            "columns such as Code");
  EXPECT_TRUE(run(left, left).comparison.result.notes.empty());
}

TEST(SheetComparison, RealignedColumns) {
  // The formula names A2 on both sides but sits in C on the left and in D on the right, so its
  // relative distance to A2 differs. With the columns realigned it must still count as equal.
  const std::string left = "[sheet=Orders]\nA1=Name\nB1=Price\nC1=Qty\nA2=pen\nB2=2\nC2:=A2*2\nC2=4\n";
  const std::string right =
      "[sheet=Orders]\nA1=Name\nB1=SKU\nC1=Price\nD1=Qty\nA2=pen\nB2=P-1\nC2=2\nD2:=A2*2\nD2=4\n";
  const Outcome r = run(left, right, {}, true);
  ASSERT_EQ(r.summaries, Texts{"Orders column B (SKU) added"});
  const auto& d = r.comparison.result.differences[0];
  EXPECT_EQ(d.right_preview, "B1: SKU");
  EXPECT_EQ(d.location, "Orders column B");
  const auto& record = r.comparison.sheets[0];
  using Column = std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>;
  // Each pair is a left and a right column counted from 0. The inserted column B has no left
  // partner, and the columns after it are shifted by one.
  EXPECT_EQ(record.columns, (std::vector<Column>{{0, 0}, {std::nullopt, 1}, {1, 2}, {2, 3}}));
  ASSERT_EQ(record.rows.size(), 1u);
  EXPECT_EQ(record.rows[0].columns, std::vector<std::uint64_t>{1});
  // A changed cell after the inserted column is named by its own letters.
  const std::string changed = "[sheet=Orders]\nA1=Name\nB1=SKU\nC1=Price\nD1=Qty\nA2=pen\nB2=P-1\nC2=3\nD2=4\n";
  const Outcome c = run("[sheet=Orders]\nA1=Name\nB1=Price\nC1=Qty\nA2=pen\nB2=2\nC2=4\n", changed);
  EXPECT_EQ(c.summaries, (Texts{"Orders column B (SKU) added", "Orders row 2 changed: B2 \u2192 C2"}));
  // The changed column is given by its right index, 2 for C, not by its left index, 1 for B.
  EXPECT_EQ(c.comparison.sheets[0].rows[0].columns, std::vector<std::uint64_t>{2});
  // One cell outside the header: no realignment, a note instead.
  const Outcome noted = run(left, right + "E2=x\n");
  EXPECT_EQ(noted.comparison.result.notes[0],
            "Sheet Orders seems to have a column inserted at B (SKU); cells are compared by their column letter, so "
            "the columns after it show as changed");
}

TEST(SheetComparison, ColumnRulesAreDropped) {
  domain::TextCompareOptions options;
  // Only the active column rule brings the note. Once it is erased, the inactive one stays in the
  // list and no note appears. The text rule keeps working in both runs: it drops `xx`, so `axx`
  // equals `a`.
  options.ignore_rules = {{"1-3", domain::TextIgnoreRuleKind::Columns, true, std::nullopt},
                          {"1-2", domain::TextIgnoreRuleKind::Columns, false, std::nullopt},
                          {"x+", domain::TextIgnoreRuleKind::Text, true, std::nullopt}};
  const Outcome r = run("[sheet=D]\nA1=axx\n", "[sheet=D]\nA1=a\n", options);
  EXPECT_TRUE(r.summaries.empty());
  EXPECT_EQ(r.comparison.result.notes, Texts{"Ignored character columns apply to lines of text, not to spreadsheet cells, so they were not used"});
  options.ignore_rules.erase(options.ignore_rules.begin());
  EXPECT_TRUE(run("[sheet=D]\nA1=axx\n", "[sheet=D]\nA1=a\n", options).comparison.result.notes.empty());
}

TEST(SheetComparison, TheListIsCutAtFiftyThousand) {
  std::string right = "[sheet=Big]\n";
  // The added sheet is a difference too, so 50,002 rows make 50,003. The list keeps the sheet and
  // the first 49,999 rows, while the summary goes on counting all of them.
  for (int i = 1; i <= 50'002; ++i) right += fmt::format("A{}=x\n", i);
  const Outcome r = run("", right);
  EXPECT_EQ(r.comparison.result.differences.size(), 50'000u);
  EXPECT_EQ(r.comparison.result.differences.back().id, 49'999u);
  EXPECT_EQ(r.comparison.result.notes[0], "Showing the first 50,000 of 50,003 spreadsheet differences");
  EXPECT_EQ(r.comparison.result.summary.added, 50'003u);
  EXPECT_EQ(r.comparison.sheets[0].rows.size(), 49'999u);
}

TEST(SheetComparison, CancelAndRuleFailures) {
  std::atomic<bool> cancel = true;
  const auto canceled = compare("[sheet=A]\nA1=1\n", "[sheet=A]\nA1=2\n", {}, false, cancel);
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().message(), "Comparison canceled");
  cancel = false;
  domain::TextCompareOptions options;
  // An unclosed group is no valid pattern, so the comparison fails although both texts are empty.
  options.ignore_rules = {{"(", domain::TextIgnoreRuleKind::Text, true, std::nullopt}};
  EXPECT_FALSE(compare("", "", options, false, cancel));
  const auto empty = compare("", "", {}, false, cancel);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->sheets.empty());
  EXPECT_EQ(empty->result.summary.total, 0u);
}

std::vector<Sheet> sheets_of(std::string_view text, const domain::TextCompareOptions& options = {}, bool formulas = false) {
  // The options are kept for the whole test run, each in its own allocation, so their addresses
  // hold after this call and while the list grows. A failed read gives an empty list, just as an
  // empty text does.
  static std::vector<std::unique_ptr<domain::TextCompareOptions>> kept_options;
  kept_options.push_back(std::make_unique<domain::TextCompareOptions>(options));
  auto rules = text_rules::TextRules::compile(*kept_options.back(), std::nullopt);
  auto read_sheets = read(text, *rules, formulas, [] { return false; });
  return read_sheets ? std::move(read_sheets->sheets) : std::vector<Sheet>{};
}

TEST(SheetReading, SheetsRowsAndCells) {
  EXPECT_TRUE(sheets_of("").empty());
  const std::string text = "B2=x\nA1=y\nA10=z\nA1=w\n[sheet=Sheet1]\n[sheet=Next]\nA1=1\n";
  const auto sheets = sheets_of(text);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "Sheet1");
  EXPECT_EQ(sheets[0].line, 0u);
  ASSERT_EQ(sheets[0].rows.size(), 3u);
  EXPECT_EQ(sheets[0].rows[0].number, 1u);
  EXPECT_EQ(sheets[0].rows[0].cells[0].value, "w");  // the later line wins
  EXPECT_EQ(sheets[0].rows[0].cells[0].line(CellPart::Value), 3u);
  EXPECT_EQ(sheets[0].rows[2].number, 10u);
  EXPECT_EQ(sheets[1].name, "Sheet1");
  EXPECT_TRUE(sheets[1].rows.empty());
  EXPECT_EQ(Sheet::end(sheets[1]), 5u);
  EXPECT_EQ(Sheet::end(sheets[0]), 3u);  // only the last row counts
  EXPECT_EQ(sheets[2].rows[0].compared, "A=1");
}

TEST(SheetReading, ComparedForms) {
  struct Case {
    const char* text;
    domain::TextCompareOptions options;
    bool formulas;
    std::optional<std::string> compared;
  };
  domain::TextCompareOptions ignore_case;
  ignore_case.ignore_case = true;
  domain::TextCompareOptions trim;
  trim.trim_whitespace = true;
  domain::TextCompareOptions na;
  na.ignore_rules = {{"N/A", domain::TextIgnoreRuleKind::Text, true, std::nullopt}};
  // The compared form joins the value, \x01 and formula, \x02 and comment, \x03 and link. Formula
  // references become relative: from B3, A1 is two rows up and one column left, hence R[-2]C[-1].
  // An empty value gives no form at all, and when a rule removes the whole value `N/A`, the cell's
  // comment goes with it. `N/A 5` keeps its space, as nothing trims it.
  const Case cases[] = {
      {"[sheet=S]\nB3=5\nB3:=A1*2\n", {}, true, "5\x01=R[-2]C[-1]*2"},
      {"[sheet=S]\nB3:=A1*2\n", {}, true, "\x01=R[-2]C[-1]*2"},
      {"[sheet=S]\nB3:=A1*2\n", {}, false, std::nullopt},
      {"[sheet=S]\nA1=\n", {}, false, std::nullopt},
      {"[sheet=S]\nA1=Foo\n", ignore_case, false, "foo"},
      {"[sheet=S]\nA1=\\t x\n", trim, false, "x"},
      {"[sheet=S]\nC2=N/A\nC2#=note\n", na, false, std::nullopt},
      {"[sheet=S]\nC2=N/A 5\n", na, false, " 5"},
      {"[sheet=S]\nA1=v\nA1#=line\\none\nA1@=L\n", {}, false, "v\x01\x02line\\none\x03L"},
  };
  for (const Case& c : cases) {
    const auto sheets = sheets_of(c.text, c.options, c.formulas);
    ASSERT_EQ(sheets.size(), 1u) << c.text;
    std::optional<std::string> compared;
    // A missing row and a cell without a compared form both count as nothing to compare here.
    if (!sheets[0].rows.empty() && sheets[0].rows[0].cells[0].compared) compared = std::string(*sheets[0].rows[0].cells[0].compared);
    EXPECT_EQ(compared, c.compared) << c.text;
  }
}

TEST(SheetReading, SharedRows) {
  const auto left = sheets_of("[sheet=a]\nA1=x\nA2=x\nA3=y\nA4=\n");
  const auto right = sheets_of("[sheet=b]\nA1=x\nA2=y\nA3=y\nA4=z\n");
  // Shared rows are counted with repeats: x occurs twice and once, which gives 1, and y once and
  // twice, which gives 1. The empty left row 4 adds nothing, and swapping the sides gives the same
  // count.
  EXPECT_EQ(Sheet::shared_rows(left[0].rows, right[0].rows), 2u);
  EXPECT_EQ(Sheet::shared_rows(right[0].rows, left[0].rows), 2u);
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
