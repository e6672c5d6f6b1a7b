/*
 * Checks compare and preview on notebooks built in place as JSON text. Summaries name the kind of
 * event the pairing arrived at, so several tests compare only those; others look at line numbers,
 * previews, counts and the cut list.
 */
#include "engines/notebook/comparison.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::comparison::notebook {
namespace {

// Nothing is escaped, so source must already be valid inside a JSON string, and extra must bring
// its own leading comma.
std::string cell(std::string_view type, std::string_view source, std::string_view extra = "") {
  return "{\"cell_type\": \"" + std::string(type) + "\", \"source\": \"" + std::string(source) + "\"" + std::string(extra) + "}";
}

// top goes in front of the cells and must end with its own comma.
std::string notebook_of(const std::vector<std::string>& cells, std::string_view top = "") {
  std::string out = "{" + std::string(top) + "\"cells\": [";
  for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? ", " : "") + cells[i];
  return out + "]}";
}

// Passes all as both include_outputs and include_metadata. The check is an EXPECT because ASSERT
// macros work only in functions that return void.
std::vector<std::string> summaries(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                   bool all = false) {
  auto result = compare(notebook_of(left), notebook_of(right), all, all);
  EXPECT_TRUE(result.has_value()) << result.error().describe();
  std::vector<std::string> out;
  for (const auto& d : result->comparison.differences) out.push_back(d.summary);
  return out;
}

using Lines = std::vector<std::string>;

TEST(NotebookComparison, PairsCellsByTheirKeys) {
  const std::string a = cell("code", "a"), b = cell("code", "b"), c = cell("markdown", "c");
  EXPECT_TRUE(summaries({a, b}, {a, b}).empty());
  // b and c stay aligned, so a alone is reported.
  EXPECT_EQ(summaries({a, b, c}, {b, c, a}), (Lines{"Cell 1 (code) moved to cell 3"}));
  EXPECT_EQ(summaries({a}, {cell("markdown", "a")}), (Lines{"Cell 1 (code \u2192 markdown) changed"}));
  // Type and source both differ, so the pair splits; in the case above the source is equal and it
  // stays one change.
  EXPECT_EQ(summaries({a}, {c}), (Lines{"Cell 1 (code) removed", "Cell 1 (markdown) added"}));
  EXPECT_EQ(summaries({a, b}, {c, a, b}), (Lines{"Cell 1 (markdown) added"}));
  EXPECT_EQ(summaries({a, b}, {a, cell("code", "B")}), (Lines{"Cell 2 (code) changed"}));
}

TEST(NotebookComparison, AddedFirstCellInsertsAtTheFirstCellLine) {
  auto result = compare(notebook_of({cell("code", "a")}), notebook_of({cell("code", "z"), cell("code", "a")}), false, false);
  ASSERT_TRUE(result.has_value());
  const auto& d = result->comparison.differences.at(0);
  EXPECT_EQ(d.summary, "Cell 1 (code) added");
  // An insert place counts the lines before it while line numbers start at 1, so the top of the
  // text is 0 here and 1 on the right.
  EXPECT_EQ(d.left_insert_at, 0u);
  EXPECT_EQ(d.right_line, 1u);
  EXPECT_EQ(d.right_preview, "z");
  EXPECT_EQ(result->comparison.summary.added, 1u);
  EXPECT_EQ(domain::counted_total(result->comparison.summary), 1u);
}

TEST(NotebookComparison, ChangedOutputsPreviewTheFirstDifferingLine) {
  const std::string left = cell("code", "x", ", \"execution_count\": 1, \"outputs\": []");
  const std::string right = cell("code", "x", ", \"execution_count\": 2, \"outputs\": []");
  auto result = compare(notebook_of({left}), notebook_of({right}), true, false);
  ASSERT_TRUE(result.has_value());
  const auto& d = result->comparison.differences.at(0);
  EXPECT_EQ(d.summary, "Cell 1 (code) changed");
  EXPECT_EQ(d.left_preview, "# execution count: 1");
  EXPECT_EQ(d.right_preview, "# execution count: 2");
  EXPECT_EQ(d.left_line, 3u);
  // With outputs left out, the execution count has no part in the comparison and the cells are
  // equal.
  EXPECT_TRUE(summaries({left}, {right}).empty());
}

TEST(NotebookComparison, MetadataOnlyDifference) {
  // Only the minor version differs, so the cells pair and the header gives the one difference.
  auto result = compare(notebook_of({cell("code", "a")}, "\"nbformat\": 4, \"nbformat_minor\": 1, "),
                        notebook_of({cell("code", "a")}, "\"nbformat\": 4, \"nbformat_minor\": 2, "), true, true);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->comparison.differences.size(), 1u);
  EXPECT_EQ(result->comparison.differences[0].summary, "Notebook metadata changed");
  EXPECT_EQ(result->comparison.differences[0].location, "Notebook");
  EXPECT_EQ(result->comparison.differences[0].right_preview, "# notebook: nbformat 4.2");
}

// Cells past the length of the line engine's list still pair: a cell that moves past 50,000
// removed cells is one move (no cell added), and the cut list says that it is cut.
TEST(NotebookComparison, CellsBeyondTheListedDifferencesStillPair) {
  std::vector<std::string> left{cell("code", "m")};
  // The bound is inclusive, which makes 50,001 cells that only the left side has. Of m and k, one
  // stays aligned and the other moves, so the total is 50,001 + 1 = 50,002.
  for (int i = 0; i <= 50'000; ++i) left.push_back(cell("code", "d" + std::to_string(i)));
  left.push_back(cell("code", "k"));
  auto result = compare(notebook_of(left), notebook_of({cell("code", "k"), cell("code", "m")}), false, false);
  ASSERT_TRUE(result.has_value());
  const auto& comparison = result->comparison;
  EXPECT_EQ(comparison.summary.added, 0u);
  EXPECT_EQ(comparison.summary.removed, 50'001u);
  EXPECT_EQ(comparison.summary.changed, 1u);
  EXPECT_EQ(comparison.differences.size(), 50'000u);
  EXPECT_EQ(comparison.differences.back().id, 49'999u);
  EXPECT_EQ(comparison.notes, std::vector<std::string>{"Showing the first 50,000 of 50,002 line differences"});
}

// Cells in reverse order are too many for the line alignment to line up: it pairs them by place,
// yet each cell is on both sides and moved.
TEST(NotebookComparison, ReversedCellsAreMovesNotChanges) {
  std::vector<std::string> forward;
  for (int i = 0; i < 8'000; ++i) forward.push_back(cell("code", "x = " + std::to_string(i)));
  const std::vector<std::string> backward(forward.rbegin(), forward.rend());
  auto result = compare(notebook_of(forward), notebook_of(backward), false, false);
  ASSERT_TRUE(result.has_value());
  const auto& comparison = result->comparison;
  EXPECT_EQ(comparison.summary.added, 0u);
  EXPECT_EQ(comparison.summary.removed, 0u);
  // Left position i belongs at right position 7,999 - i, and with an even count no cell keeps its
  // place. The bound leaves room for one cell that the alignment may keep in line.
  EXPECT_GE(comparison.summary.changed, 7'999u);
  for (const auto& d : comparison.differences)
    ASSERT_NE(d.summary.find(") moved to cell "), std::string::npos) << d.summary;
  EXPECT_EQ(comparison.differences.front().summary, "Cell 1 (code) moved to cell 8000");
}

TEST(NotebookComparison, PreviewsAreCut) {
  // Exactly 300 characters are returned whole; the 301st brings the cut.
  EXPECT_EQ(preview(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(preview(std::string(301, 'a')), std::string(300, 'a') + "\u2026");
}

TEST(NotebookComparison, TheLeftErrorComesFirst) {
  // Neither text is a readable notebook, so the message shows which side is reported.
  auto result = compare("[]", "{", false, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Left notebook: it has no list of cells");
}

}  // namespace
}  // namespace quorvel::comparison::notebook
