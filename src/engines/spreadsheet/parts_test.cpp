/*
 * Checks the building blocks of the spreadsheet comparison on small hand-made rows and sheets:
 * preview texts, one-sided sheets, sheet pairing, key columns, keyed row pairing, line endings and
 * cell storage. Expected values are exact strings, positions and event lists, so a change in
 * wording, order or insert position shows up here. Row positions count from 0, while the row
 * numbers given to `row` and shown in previews count from 1.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engines/spreadsheet/engine_test_support.hpp"
#include "engines/spreadsheet/keyed_rows.hpp"
#include "engines/spreadsheet/previews.hpp"
#include "engines/spreadsheet/reading.hpp"
#include "engines/spreadsheet/sheet_keys.hpp"
#include "engines/spreadsheet/sheet_pairing.hpp"

namespace quorvel::comparison::document::spreadsheet {
namespace {

using test::all_rows;
using test::cell;
using test::row;
using test::sheet;
using test::test_store;

// The formula goes through the shared store because the cell keeps just a view, which must outlive
// the argument.
Cell with_formula(Cell c, std::string_view formula) {
  c.set_formula(test_store().keep(formula));
  return c;
}

// Both parts are set even when absent, so the cell counts as having notes; the texts are not
// copied and must outlive the cell, as the literals used here do.
Cell with_notes(Cell c, std::optional<std::string_view> comment, std::optional<std::string_view> link) {
  c.set_note(CellPart::Comment, comment);
  c.set_note(CellPart::Link, link);
  return c;
}

TEST(RowPreview, WholeRows) {
  Row r;
  r.number = 5;
  r.cells.push_back(cell(0, "Ann"));
  r.cells.push_back(cell(1, "12"));
  // A cell with a formula and no value: it appears only when the last argument asks for formulas,
  // and then without parentheses.
  Cell only_formula;
  only_formula.set_column(2);
  only_formula.set_formula(std::string_view("=B4+1"));
  r.cells.push_back(only_formula);
  EXPECT_EQ(row_preview(r, std::nullopt, true), "A5: Ann \u00B7 B5: 12 \u00B7 C5: =B4+1");
  EXPECT_EQ(row_preview(r, std::nullopt, false), "A5: Ann \u00B7 B5: 12");
  r.cells[1] = with_formula(cell(1, "12"), "=B4+1");
  EXPECT_EQ(row_preview(r, std::nullopt, true), "A5: Ann \u00B7 B5: 12 (=B4+1) \u00B7 C5: =B4+1");
  Row noted;
  noted.number = 5;
  // With neither value nor formula, a cell that has a note still gets a place in the preview,
  // marked by a dash.
  Cell comment_only;
  comment_only.set_column(3);
  noted.cells.push_back(with_notes(std::move(comment_only), "c", std::nullopt));
  EXPECT_EQ(row_preview(noted, std::nullopt, false), "D5: \u2014");
}

TEST(RowPreview, LengthLimit) {
  Row r;
  r.number = 1;
  // "A1: " and 296 characters: 300 in all.
  r.cells.push_back(cell(0, std::string(296, 'x')));
  EXPECT_EQ(row_preview(r, std::nullopt, false), "A1: " + std::string(296, 'x'));
  // One character over the limit: the text is cut at 300 and the ellipsis is added on top, giving
  // 301 characters.
  r.cells[0] = cell(0, std::string(297, 'x'));
  EXPECT_EQ(row_preview(r, std::nullopt, false), "A1: " + std::string(296, 'x') + "\u2026");
}

TEST(RowPreview, WindowsAroundTheFirstDifference) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t shared;
    std::string expected;
  };
  // The window is 80 characters and starts 20 before the difference: 100 gives 80 to 160. At 10 it
  // is held at the start of the text, and at 190 it moves back to 120 so that it still holds 80.
  // An ellipsis stands only on a side where text was cut.
  const Case cases[] = {
      {100, "\u2026" + text.substr(80, 80) + "\u2026"},
      {10, text.substr(0, 80) + "\u2026"},
      {190, "\u2026" + text.substr(120)},
  };
  for (const Case& c : cases) {
    // The text has letters only, so "#" puts the first difference exactly at `shared`.
    std::string other = text.substr(0, c.shared) + "#";
    Row mine;
    mine.number = 2;
    mine.cells.push_back(cell(0, text));
    Row theirs;
    theirs.number = 2;
    theirs.cells.push_back(cell(0, other));
    const std::vector<std::size_t> columns{0};
    EXPECT_EQ(row_preview(mine, PreviewComparison{columns, theirs}, false), "A2: " + c.expected) << c.shared;
  }
}

TEST(RowPreview, ChangedNotesAndColumnMaps) {
  Row left;
  left.number = 7;
  // The line feed inside this note is expected as a space in the previews.
  left.cells.push_back(with_notes(cell(1, "x"), "old\nnote", std::nullopt));
  left.cells.push_back(cell(2, "4"));
  Row right;
  right.number = 7;
  right.cells.push_back(with_notes(cell(1, "x"), "new note", "Sheet2!A1"));
  right.cells.push_back(cell(2, "5"));
  const std::vector<std::size_t> columns{1, 2};
  // The value is the same on both sides, but the notes differ, so they are shown after it; a link
  // that only the other side has appears as a dash in its brackets.
  EXPECT_EQ(changed_row_preview(ChangeClass::Other, columns, false, right, left),
            "B7: x \u201Cnew note\u201D \u2039Sheet2!A1\u203A \u00B7 C7: 5");
  EXPECT_EQ(changed_row_preview(ChangeClass::Other, columns, false, left, right),
            "B7: x \u201Cold note\u201D \u2039\u2014\u203A \u00B7 C7: 4");
  const std::vector<std::size_t> comment{1};
  // For a comment or link change the preview holds just that note, without the value or the
  // quotation marks.
  EXPECT_EQ(changed_row_preview(ChangeClass::Comment, comment, false, left, right), "B7: old note");
  EXPECT_EQ(changed_row_preview(ChangeClass::Link, comment, false, left, right), "B7: \u2014");
  // The right row's column 2 was written as column 3, so its preview has to say D although the
  // comparison works with C.
  right.column_map = std::make_shared<ColumnMap>(ColumnMap{{2, 3}});
  const std::vector<std::size_t> value{2};
  EXPECT_EQ(changed_row_preview(ChangeClass::Other, value, false, right, left), "D7: 5");
}

TEST(OneSided, RemovedSheetsCountEvenWhenTheListIsFull) {
  const Sheet s = sheet("Costs", {row(1, {"x"}), row(2, {"y"})});
  DifferenceTally tally;
  // Filling the list to its limit makes `full()` true without touching the counters.
  tally.differences.resize(DifferenceTally::KEPT);
  const auto record = one_sided(s, false, 3, false, tally);
  // One difference for the sheet and one for each of its two rows; all three are counted although
  // none is listed.
  EXPECT_EQ(tally.removed, 3u);
  EXPECT_EQ(tally.left_out, 3u);
  EXPECT_TRUE(record.rows.empty());
  EXPECT_EQ(record.left_name, "Costs");
  DifferenceTally fresh;
  const auto listed = one_sided(s, false, 3, false, fresh);
  EXPECT_EQ(fresh.differences[0].summary, "Sheet Costs removed");
  // The position passed in, not one worked out from the sheet.
  EXPECT_EQ(fresh.differences[0].right_insert_at, 3u);
  EXPECT_EQ(fresh.differences[2].summary, "Costs row 2 removed");
  // The sheet took id 0 and row 1 took id 1, which leaves id 2 for row 2.
  EXPECT_EQ(listed.rows[1], (domain::SpreadsheetRowDifference{2, std::nullopt, {}, 2}));
}

TEST(PairSheets, StagesAndOrder) {
  using Kind = SheetPair::Kind;
  // Each sheet's single row holds its own name, so sheets with different names share no content
  // and only the names or the sheet count can pair them.
  const auto names = [](std::initializer_list<const char*> list) {
    std::vector<Sheet> out;
    for (const char* name : list) out.push_back(sheet(name, {row(1, {name})}));
    return out;
  };
  EXPECT_EQ(pair_sheets(names({"Data", "Notes"}), names({"Data", "Notes"})),
            (std::vector<SheetPair>{{Kind::Both, 0, 0}, {Kind::Both, 1, 1}}));
  // A lone sheet on each side pairs whatever the names are.
  EXPECT_EQ(pair_sheets(names({"Sheet1"}), names({"Summary"})), (std::vector<SheetPair>{{Kind::Both, 0, 0}}));
  // Names pair regardless of case, but Archive and Other stay apart even though each is the last
  // one left on its side. Other comes right after Budget, its paired predecessor, and so before
  // Archive.
  EXPECT_EQ(pair_sheets(names({"Budget", "Archive"}), names({"budget", "Other"})),
            (std::vector<SheetPair>{{Kind::Both, 0, 0}, {Kind::RightOnly, 0, 1}, {Kind::LeftOnly, 1, 0}}));
  // Identical content pairs A with Y.
  std::vector<Sheet> left{sheet("A", {row(1, {"same"})}), sheet("B", {row(1, {"b"})})};
  std::vector<Sheet> right{sheet("X", {row(1, {"x"})}), sheet("Y", {row(1, {"same"})})};
  // X has no paired sheet before it, so it leads the list.
  EXPECT_EQ(pair_sheets(left, right), (std::vector<SheetPair>{{Kind::RightOnly, 0, 0}, {Kind::Both, 0, 1}, {Kind::LeftOnly, 1, 0}}));
  // Added sheets follow the left sheet their paired predecessor stands for.
  EXPECT_EQ(pair_sheets(names({"L0", "L1", "L2"}), names({"R0", "R1", "L1", "R3"})),
            (std::vector<SheetPair>{{Kind::RightOnly, 0, 0}, {Kind::RightOnly, 0, 1}, {Kind::LeftOnly, 0, 0},
                                    {Kind::Both, 1, 2}, {Kind::RightOnly, 0, 3}, {Kind::LeftOnly, 2, 0}}));
  EXPECT_TRUE(pair_sheets({}, {}).empty());
}

TEST(PairSheets, SharedRows) {
  using Kind = SheetPair::Kind;
  const auto rows = [](std::initializer_list<const char*> texts) {
    std::vector<Row> out;
    std::size_t n = 1;
    for (const char* t : texts) out.push_back(row(n++, {t}));
    return out;
  };
  // 3 shared rows of sheets with 10 and 6 rows: a candidate.
  std::vector<Sheet> left{sheet("P", rows({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})), sheet("Q", rows({"z"}))};
  std::vector<Sheet> right{sheet("S", rows({"a", "b", "c", "x", "y", "w"})), sheet("T", rows({"q"}))};
  EXPECT_EQ(pair_sheets(left, right)[0], (SheetPair{Kind::Both, 0, 0}));
}

TEST(KeyColumns, Resolution) {
  const Sheet s = sheet("Data", {row(1, {"id", "Region", "", "", "b"}), row(2, {"1", "n", "", "", "x"})});
  // The search text is trimmed and compared without regard to case.
  EXPECT_EQ(header_column(s.rows, " ID "), 0u);
  EXPECT_EQ(header_column(s.rows, "region"), 1u);
  EXPECT_FALSE(header_column(s.rows, "Code"));
  // B names column B, which holds cells: the header "b" in column E counts only exactly.
  const Sheet with_b = sheet("Data", {row(1, {"id", "x", "", "", "b"}), row(2, {"1", "y", "", "", "z"})});
  EXPECT_FALSE(header_column(with_b.rows, "B"));
  EXPECT_EQ(letter_like("b"), 1u);
  // AA follows Z, which is column 25.
  EXPECT_EQ(letter_like(" AA "), 26u);
  // A single lower-case letter is taken as a column, but two lower-case letters are not.
  EXPECT_FALSE(letter_like("ab"));
  // XFE would be column 16,385, one past the last column of an Excel sheet.
  EXPECT_FALSE(letter_like("XFE"));
  std::vector<std::string> notes;
  // B resolves by its letter to index 1 on both sides, so no header row is claimed and no note is
  // written.
  const auto keys = sheet_keys(with_b, with_b, {"B"}, notes);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->left_columns, std::vector<std::size_t>{1});
  EXPECT_FALSE(keys->left_headers);
  EXPECT_TRUE(notes.empty());
}

TEST(KeyColumns, Lookup) {
  SheetKeyTexts keys{{"Totals", {"id"}}, {"Summary", {}}};
  EXPECT_EQ(pair_key_texts(keys, "Other", "totals"), &keys.at("Totals"));
  // The left name is matched first, and its empty list means no keys, although the right name has
  // some.
  EXPECT_EQ(pair_key_texts(keys, "Summary", "Totals"), nullptr);
  EXPECT_EQ(pair_key_texts(keys, "x", "y"), nullptr);
}

TEST(KeyedRows, MergedOrderAndInsertPositions) {
  const Sheet left = sheet("L", {row(1, {"a"}), row(2, {"b"}), row(3, {"c"})});
  const Sheet right = sheet("Data", {row(1, {"b"}), row(2, {"d"}), row(3, {"a"})});
  SideWarnings warnings;
  std::atomic<bool> cancel = false;
  const SheetKeys keys{{0}, false, {0}, false};
  const auto pairs = keyed_row_pairs(left, right, all_rows(left), all_rows(right), keys, warnings, cancel);
  ASSERT_TRUE(pairs);
  // Insert positions follow the preceding row's partner: c comes after b, which is right row 0, so
  // it goes at 1; d comes after b, which is left row 1, so it goes at 2.
  EXPECT_EQ(pairs->events, (std::vector<RowEvent>{RowEvent::removed(2, 1), RowEvent::added(1, 2)}));
  // Pairs come in right-hand order: b, then a.
  EXPECT_EQ(pairs->pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {0, 2}}));
}

TEST(KeyedRows, DuplicatesAndHeaderRows) {
  // Two plain 7s test duplicates; the last row stores its 7 with a text mark.
  const Sheet left = sheet("L", {row(1, {"id", "v"}), row(2, {"7", "a"}), row(3, {"7", "b"}), row(4, {"'7", "c"})});
  const Sheet right = sheet("Data", {row(1, {"ID", "w"}), row(2, {"7", "a"})});
  SideWarnings warnings;
  std::atomic<bool> cancel = false;
  const SheetKeys keys{{0}, true, {0}, true};
  const auto pairs = keyed_row_pairs(left, right, all_rows(left), all_rows(right), keys, warnings, cancel);
  ASSERT_TRUE(pairs);
  // The header rows pair although they differ; the second 7 is removed.
  // A stored "'7" is a key of its own.
  EXPECT_EQ(pairs->events, (std::vector<RowEvent>{RowEvent::changed(0, 0), RowEvent::removed(2, 2), RowEvent::removed(3, 2)}));
  // One warning only, since the marked 7 does not repeat the plain one. The message uses the right
  // sheet's name, Data, though the left sheet is called L.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].second.message, "Left sheet Data contains duplicate key 7");
  EXPECT_EQ(warnings[0].second.key, "duplicate key 7 in sheet Data");
  // Shown keys drop the text mark, so two keys that pair differently can look the same in a
  // message.
  EXPECT_EQ(display_key(left.rows[3], std::vector<std::size_t>{0}), "7");
  EXPECT_EQ(display_key(left.rows[3], std::vector<std::size_t>{0, 1}), "7 \u00B7 c");
  EXPECT_EQ(display_key(left.rows[3], std::vector<std::size_t>{5, 6}), "(empty)");
  cancel = true;
  // A set flag ends the call with an error even for a handful of rows, far fewer than
  // `CANCEL_EVERY`.
  EXPECT_FALSE(keyed_row_pairs(left, right, all_rows(left), all_rows(right), keys, warnings, cancel));
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet

namespace quorvel::comparison::document::spreadsheet {
namespace {

TEST(WrittenLines, EachLineEndsWithAFeed) {
  EXPECT_EQ(written_lines(""), "");
  EXPECT_EQ(written_lines("a\nb"), "a\nb\n");
  EXPECT_EQ(written_lines("a\nb\n"), "a\nb\n");
  // A carriage return with its line feed is one line end, and a lone carriage return also counts
  // as one.
  EXPECT_EQ(written_lines("a\r\nb\rc"), "a\nb\nc\n");
  EXPECT_EQ(written_lines("\n\n"), "\n\n");
}

TEST(CellParts, CellsAreFoundByColumnInDenseAndSparseRows) {
  Row dense = test::row(1, {"a", "b", "c"});
  for (std::size_t c = 0; c < 3; ++c) ASSERT_TRUE(dense.cell_at(c)) << c;
  EXPECT_EQ(*dense.cell_at(2)->value, "c");
  EXPECT_FALSE(dense.cell_at(3));
  // The empty texts leave no cells, so the three cells sit in columns 0, 2 and 5. Column 2 finds
  // column 5 at its index and column 5 lies past the vector, so both need the binary search.
  Row sparse = test::row(1, {"a", "", "c", "", "", "f"});
  EXPECT_EQ(*sparse.cell_at(0)->value, "a");
  EXPECT_FALSE(sparse.cell_at(1));
  EXPECT_EQ(*sparse.cell_at(2)->value, "c");
  EXPECT_FALSE(sparse.cell_at(4));
  EXPECT_EQ(*sparse.cell_at(5)->value, "f");
}

TEST(CellParts, AColumnPastThirtyTwoBitsIsKept) {
  Cell c;
  c.set_column(std::size_t{1} << 40);
  EXPECT_EQ(c.column(), std::size_t{1} << 40);
  // The wide column has created the extras, which must not make a formula appear.
  EXPECT_FALSE(c.formula());
  // Going back to a small column has to win over the wide one still held in the extras.
  c.set_column(7);
  EXPECT_EQ(c.column(), 7u);
  c.set_line(CellPart::Link, 9);
  EXPECT_EQ(c.line(CellPart::Link), 9u);
  // The link's line is the only one set, so it is also the smallest.
  EXPECT_EQ(c.first_line(), 9u);
  EXPECT_FALSE(c.line(CellPart::Formula));
  static_assert(sizeof(Cell) <= 40);
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
