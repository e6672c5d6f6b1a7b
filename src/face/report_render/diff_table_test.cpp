/*
 * Checks the sentence for a hidden run, the choice of shown rows and the HTML of a whole table
 * against short expected values. The rows are built by hand through one helper, so the results
 * don't depend on how two texts are lined up. Cell texts such as L2 and R2 tell side and line
 * number apart in the output, which lets a test find a cell by its text.
 */
#include "face/report_render/diff_table.hpp"

#include <gtest/gtest.h>

namespace quorvel::report {
namespace {

// A number of 0 leaves that side out, which works because real line numbers start at 1. So
// (Removed, 1, 0) gives a left cell "L1" and no right cell.
Row table_row(RowKind kind, std::size_t left, std::size_t right) {
  Row row;
  row.kind = kind;
  if (left != 0) row.left = RowCell{"L" + std::to_string(left), left};
  if (right != 0) row.right = RowCell{"R" + std::to_string(right), right};
  return row;
}

TEST(GapText, CountsAndLineRanges) {
  const std::vector<Row> four = {table_row(RowKind::Unchanged, 10, 12), table_row(RowKind::Unchanged, 11, 13),
                                 table_row(RowKind::Unchanged, 12, 14), table_row(RowKind::Unchanged, 13, 15)};
  EXPECT_EQ(gap_text(four), "4 unchanged lines not shown (original lines 10–13, updated lines 12–15)");
  const std::vector<Row> ignored = {table_row(RowKind::Ignored, 0, 7)};
  EXPECT_EQ(gap_text(ignored), "1 ignored line not shown (original no lines, updated line 7)");
  const std::vector<Row> mixed = {table_row(RowKind::Unchanged, 1, 1), table_row(RowKind::Ignored, 2, 0),
                                  table_row(RowKind::Ignored, 3, 0)};
  EXPECT_EQ(gap_text(mixed), "1 unchanged and 2 ignored lines not shown (original lines 1–3, updated line 1)");
  const std::vector<Row> one = {table_row(RowKind::Unchanged, 5, 6)};
  EXPECT_EQ(gap_text(one), "1 unchanged line not shown (original line 5, updated line 6)");
}

TEST(ShownRows, ContextAroundChanges) {
  std::vector<Row> rows;
  for (std::size_t i = 1; i <= 9; ++i) rows.push_back(table_row(i == 5 ? RowKind::Changed : RowKind::Unchanged, i, i));
  const std::vector<ShownItem> none = shown_rows(rows, std::nullopt);
  EXPECT_EQ(none.size(), 9u);
  // With context 0 only index 4 stays, leaving hidden runs of four rows at indexes 0 to 3 and 5 to
  // 8.
  const std::vector<ShownItem> zero = {{true, 0, 4}, {false, 4, 1}, {true, 5, 4}};
  EXPECT_EQ(shown_rows(rows, 0), zero);
  // Context 2 shows indexes 4 - 2 = 2 to 4 + 2 = 6, one item each, and hides two rows at either
  // end.
  const std::vector<ShownItem> two = {{true, 0, 2}, {false, 2, 1}, {false, 3, 1}, {false, 4, 1},
                                      {false, 5, 1}, {false, 6, 1}, {true, 7, 2}};
  EXPECT_EQ(shown_rows(rows, 2), two);
}

TEST(RenderTable, SameFilesParagraphOnlyWithAContext) {
  const std::vector<Row> three = {table_row(RowKind::Unchanged, 1, 1), table_row(RowKind::Unchanged, 2, 2),
                                  table_row(RowKind::Unchanged, 3, 3)};
  ReportStyle style;
  style.context = 3;
  EXPECT_EQ(render_table(three, style, "a", "b", "Comparison"),
            "<p class=\"same\">No differences: the files are the same (3 lines).</p>");
  EXPECT_EQ(render_table(std::span(three).first(1), style, "a", "b", "Comparison"),
            "<p class=\"same\">No differences: the files are the same (1 line).</p>");
  // Without rows the paragraph drops the line count instead of writing "0 lines".
  EXPECT_EQ(render_table(std::span<const Row>(), style, "a", "b", "Comparison"),
            "<p class=\"same\">No differences: the files are the same.</p>");
  // Without a context the same unchanged rows give a full table.
  style.context.reset();
  EXPECT_TRUE(render_table(three, style, "a", "b", "Comparison").starts_with("<table class=\"diff sbs\">"));
}

TEST(RenderTable, SideBySideCells) {
  const std::vector<Row> rows = {table_row(RowKind::Removed, 1, 0), table_row(RowKind::Unchanged, 2, 1)};
  // The control character in the left name must come out as its visible symbol, U+2407.
  const std::string html = render_table(rows, ReportStyle{}, "a\x07", "b", "Comparison");
  EXPECT_NE(html.find("<caption class=\"sr-only\">Comparison side by side: a\u2407 on the left, b on the right</caption>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td class=\"num removed\">1</td><td class=\"mark removed\"><span aria-hidden=\"true\">−</span>"
                      "<span class=\"sr-only\">Removed</span></td><td class=\"code removed\">L1</td><td class=\"num "
                      "empty\"></td><td class=\"mark\"><span class=\"sr-only\">No line</span></td><td class=\"code "
                      "empty\"></td></tr>"),
            std::string::npos);
  EXPECT_TRUE(html.ends_with("<td class=\"code\">R1</td></tr></tbody></table>"));
}

TEST(RenderTable, UnifiedLayoutWritesAChangeBlockLeftLinesFirst) {
  const std::vector<Row> rows = {table_row(RowKind::Changed, 1, 1), table_row(RowKind::Changed, 2, 2),
                                 table_row(RowKind::Unchanged, 3, 3)};
  ReportStyle style;
  style.unified = true;
  const std::string html = render_table(rows, style, "a", "b", "Comparison");
  const auto l1 = html.find(">L1<");
  const auto l2 = html.find(">L2<");
  const auto r1 = html.find(">R1<");
  const auto r2 = html.find(">R2<");
  // The order checks alone would pass with ">R2<" missing, since npos is the largest value. With
  // it found, l1 < l2 < r1 < r2 proves that all four are present.
  ASSERT_NE(r2, std::string::npos);
  EXPECT_LT(l1, l2);
  EXPECT_LT(l2, r1);
  EXPECT_LT(r1, r2);
  // The left half of a changed row keeps an empty cell in the right number column, so the columns
  // stay aligned.
  EXPECT_NE(html.find("<tr><td class=\"num removed\">1</td><td class=\"num removed\"></td><td class=\"mark "
                      "removed\"><span aria-hidden=\"true\">−</span><span class=\"sr-only\">Changed from</span></td>"),
            std::string::npos);
  // An unchanged row is written once, with both numbers and the left text.
  EXPECT_NE(html.find("<tr><td class=\"num\">3</td><td class=\"num\">3</td><td class=\"mark\"><span "
                      "class=\"sr-only\">Unchanged</span></td><td class=\"code\">L3</td></tr>"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvel::report
