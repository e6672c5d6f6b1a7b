/*
 * Checks the steps that turn a line comparison of two sheets into row events and row pairs. The
 * early tests cover the parts: lining up columns by header, comparing cells with and without a
 * tolerance, classing a change, and pairing removed rows with added ones. The later ones run
 * matching_of on hand-made line differences. Three ways of counting meet here: row() takes the
 * sheet's own row number, events and pairs hold positions from 0, and line differences hold lines
 * from 1.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engines/spreadsheet/changed_cells.hpp"
#include "engines/spreadsheet/column_shift.hpp"
#include "engines/spreadsheet/engine_test_support.hpp"
#include "engines/spreadsheet/row_matching.hpp"
#include "engines/spreadsheet/similar_rows.hpp"

namespace quorvel::comparison::document::spreadsheet {
namespace {

using test::all_rows;
using test::cell;
using test::row;
using test::sheet;
using Kind = RowEvent::Kind;

TEST(ColumnShift, LinesUpHeaderTitles) {
  struct Case {
    std::vector<Row> left;
    std::vector<Row> right;
    std::optional<ColumnShift> expected;
  };
  using Change = ColumnShift::Change;
  // An expected shift lists the column pairs (left, right), the added or removed titles, the title
  // columns of each side, and a flag. The flag is true in the first two cases, where a kept column
  // lands elsewhere (Price goes from 1 to 2, Qty from 2 to 1), and false in the third, where a
  // column is only appended.
  const Case cases[] = {
      {{row(1, {"Name", "Price", "Qty"})},
       {row(1, {"Name", "SKU", "Price", "Qty"})},
       ColumnShift{{{0, 0}, {1, 2}, {2, 3}}, {Change{1, true, "SKU"}}, {0, 1, 2}, {0, 1, 2, 3}, true}},
      {{row(1, {"Name", "Price", "Qty"})},
       {row(1, {"Name", "Qty"})},
       ColumnShift{{{0, 0}, {2, 1}}, {Change{1, false, "Price"}}, {0, 1, 2}, {0, 1}, true}},
      {{row(1, {"Name", "Price"})},
       {row(1, {"Name", "Price", "Qty"})},
       ColumnShift{{{0, 0}, {1, 1}}, {Change{2, true, "Qty"}}, {0, 1}, {0, 1, 2}, false}},
      // A title changed in place, a moved column, too many changes, equal headers: no shift.
      {{row(1, {"Name", "Price"})}, {row(1, {"Name", "Cost"})}, std::nullopt},
      {{row(1, {"Name", "Price", "Qty"})}, {row(1, {"Qty", "Name", "Price"})}, std::nullopt},
      {{row(1, {"a", "b"})}, {row(1, {"a", "b", "c", "d", "e", "f"})}, std::nullopt},
      {{row(1, {"a", "b"})}, {row(1, {"", "a", "b"})}, std::nullopt},
      // Number-like titles, a single title, repeated titles: no header.
      {{row(1, {"Name", "2024"})}, {row(1, {"Name", "x", "2024"})}, std::nullopt},
      {{row(1, {"Name", " 3.5 "})}, {row(1, {"Name", "x", " 3.5 "})}, std::nullopt},
      {{row(1, {"Name", "1e3"})}, {row(1, {"Name", "x", "1e3"})}, std::nullopt},
      {{row(1, {"Name", "NaN"})}, {row(1, {"Name", "x", "NaN"})}, std::nullopt},
      {{row(1, {"Name"})}, {row(1, {"Name", "x"})}, std::nullopt},
      {{row(1, {"a", "a", "b"})}, {row(1, {"a", "x", "a", "b"})}, std::nullopt},
      {{}, {row(1, {"a", "b"})}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(column_shift(c.left, c.right), c.expected);
  // Titles differing in case only are different titles.
  EXPECT_TRUE(column_shift(std::vector{row(1, {"Name", "Price"})}, std::vector{row(1, {"Name", "price", "Price"})}));
  // 501 titles are too many.
  Row wide;
  // The wide row gets 501 titles and the narrower one 500, so one side over the limit is enough to
  // refuse the shift.
  for (std::size_t i = 0; i < 501; ++i) wide.cells.push_back(cell(i, "t" + std::to_string(i)));
  Row narrower = wide;
  narrower.cells.erase(narrower.cells.begin() + 3);
  EXPECT_FALSE(column_shift(std::vector{narrower}, std::vector{wide}));
}

TEST(CellsAlike, NumbersWithinTheTolerance) {
  struct Case {
    const char* left;
    const char* right;
    std::optional<double> tolerance;
    bool alike;
  };
  // Without a tolerance the texts themselves have to agree, so "12" and "12.0" differ; a tolerance
  // of 0 already compares them as numbers. The tolerance covers only the value: different formulas
  // behind the \x01 keep two cells apart even at 100, while equal notes do not get in the way. The
  // last pair lies well within 1e300 of each other and still has to count as different.
  const Case cases[] = {
      {"12", "12.0", std::nullopt, false},
      {"12", "12.0", 0.0, true},
      {"12", "13", 1.0, true},
      {"12", "13", 0.5, false},
      {"x 12", "x 13", 5.0, false},
      {" 12 ", "12", 0.0, true},
      {"12\x01=R[-1]C", "12\x01=R[-2]C", 100.0, false},
      {"12\x01\x02note", "12.5\x01\x02note", 1.0, true},
      {"0.30000000000000004", "0.3", 0.0, true},
      {"170141183460469231731687303715884105727", "-170141183460469231731687303715884105728", 1e300, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cells_alike(c.left, c.right, c.tolerance), c.alike) << c.left << " " << c.right;
}

TEST(ChangedColumns, FormsAndTolerance) {
  // Column 1 differs only in how the number is written, column 2 is emptied and column 3 is
  // filled. A tolerance of 0 therefore removes column 1 from the result and leaves the other two.
  Row left = row(1, {"a", "12", "x", ""});
  Row right = row(1, {"a", "12.0", "", "y"});
  // The same value-only cell on both sides, placed at column 5 so that column 4 has no cell at
  // all; neither column may be reported.
  Cell formless;
  formless.set_column(5);
  formless.value = std::string_view("v");
  left.cells.push_back(formless);
  right.cells.push_back(formless);
  EXPECT_EQ(changed_columns(left.cells, right.cells, std::nullopt), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(changed_columns(left.cells, right.cells, 0.0), (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(changed_columns(left.cells, left.cells, std::nullopt).empty());
}

TEST(ChangedNote, PartsAndClasses) {
  // \x01 ends the value; behind it \x02 opens a comment and \x03 a link.
  Cell c = cell(0, std::string("5\x01\x03Sheet2!A1"));
  const auto parts = changed_note::parts(&c);
  EXPECT_EQ(parts[0], "5");
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(parts[2], "");
  // The link part keeps its leading \x03, and the parts that are absent come back empty.
  EXPECT_EQ(parts[3], "\x03Sheet2!A1");
  EXPECT_EQ(changed_note::parts(nullptr)[0], "");

  const Cell plain = cell(1, "5");
  const Cell commented = cell(1, std::string("5\x01\x02old"));
  const Cell recommented = cell(1, std::string("5\x01\x02new"));
  const Cell linked = cell(1, std::string("5\x01\x03L"));
  const Cell both = cell(1, std::string("5\x01\x02new\x03L"));
  const Cell other = cell(1, std::string("6\x01\x02new"));
  // A change is Comment or Link only if that one part differs. Changing the comment and adding a
  // link at once is Other, and so is any change of the value.
  EXPECT_EQ(change_class(&commented, &recommented), ChangeClass::Comment);
  EXPECT_EQ(change_class(&plain, &commented), ChangeClass::Comment);
  EXPECT_EQ(change_class(&plain, &linked), ChangeClass::Link);
  EXPECT_EQ(change_class(&commented, &both), ChangeClass::Other);
  EXPECT_EQ(change_class(&commented, &other), ChangeClass::Other);
  // A missing cell and a pair without any difference also fall to Other, so Other alone does not
  // prove that a value changed.
  EXPECT_EQ(change_class(nullptr, &plain), ChangeClass::Other);
  EXPECT_EQ(change_class(&plain, &plain), ChangeClass::Other);
}

TEST(SimilarRows, KeysAndSharedCells) {
  // A number is keyed by its value divided by the tolerance, 100.00 / 0.01 = 10000, and its text
  // is left out of the key. 100.004 lands in the same bucket, but its formula stays in the key and
  // keeps it apart from a plain number.
  EXPECT_EQ(place(0.01, 2, "100.00"), (CellKey{2, "", 10000}));
  EXPECT_EQ(place(0.01, 2, "100.004\x01=R[0]C[0]"), (CellKey{2, "=R[0]C[0]", 10000}));
  // Text that is no number has no bucket and is keyed by the text itself.
  EXPECT_EQ(place(0.01, 2, "abc"), (CellKey{2, "abc", std::nullopt}));
  // The quotient is too large for a double, let alone an int64; the bucket is expected to stop at
  // 10^15.
  EXPECT_EQ(place(1e-300, 0, "1e300").bucket, std::int64_t{1'000'000'000'000'000});
  const Row a = row(1, {"x", "100.00", "7"});
  const Row b = row(1, {"x", "100.004", "8"});
  // Only "x" is the same text. With the tolerance, 100.00 and 100.004 count as shared too, while 7
  // and 8 stay apart.
  EXPECT_EQ(shared_cells(a.cells, b.cells, std::nullopt), 1u);
  EXPECT_EQ(shared_cells(a.cells, b.cells, 0.01), 2u);
}

// One pairing case: the events going in and the events expected back. In a removed or added event
// the first number is the row's position on its own side and the second its place on the other
// side.
struct Pairing {
  Sheet left;
  Sheet right;
  std::vector<RowEvent> events;
  std::optional<double> tolerance;
  std::vector<RowEvent> expected;
};

// Rows that should stay unpaired are given different row numbers, since rows with the same number
// would be joined as a last resort. In the tie, left row 5 is 4 away from right row 1 but 1 away
// from row 6, so it takes row 6, at position 1, and row 1 remains added.
TEST(SimilarRows, PairsRemovedWithAddedRows) {
  const Pairing cases[] = {
      // A changed pair across row numbers is broken up, then paired again by what it shares.
      {sheet("L", {row(5, {"a", "b", "c"})}), sheet("R", {row(9, {"a", "b", "x"})}), {RowEvent::changed(0, 0)},
       std::nullopt, {RowEvent::changed(0, 0)}},
      // 2 shared of 4 formed cells on the smaller row: a candidate.
      {sheet("L", {row(1, {"1", "2", "3", "4", "5", "6"})}), sheet("R", {row(4, {"1", "2", "x", "y"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}, std::nullopt, {RowEvent::changed(0, 0)}},
      // One shared cell: only a first cell holding a word pairs them.
      {sheet("L", {row(1, {"label", "2", "3", "4"})}), sheet("R", {row(4, {"label", "x", "y", "z"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}, std::nullopt, {RowEvent::changed(0, 0)}},
      {sheet("L", {row(1, {"17", "2", "3", "4"})}), sheet("R", {row(4, {"17", "x", "y", "z"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}, std::nullopt,
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}},
      // Rows sharing nothing at one row number pair last.
      {sheet("L", {row(7, {"a"})}), sheet("R", {row(7, {"b"})}), {RowEvent::removed(0, 0), RowEvent::added(0, 0)},
       std::nullopt, {RowEvent::changed(0, 0)}},
      // Within a pairing tolerance the number cell is shared.
      {sheet("L", {row(1, {"100.00", "q"})}), sheet("R", {row(2, {"100.004", "r"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}, 0.01, {RowEvent::changed(0, 0)}},
      {sheet("L", {row(1, {"100.00", "q"})}), sheet("R", {row(2, {"100.004", "r"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}, std::nullopt,
       {RowEvent::removed(0, 0), RowEvent::added(0, 1)}},
      // Equal scores: the nearer row number wins.
      {sheet("L", {row(5, {"a", "b"})}), sheet("R", {row(1, {"a", "b"}), row(6, {"a", "b"})}),
       {RowEvent::removed(0, 0), RowEvent::added(0, 0), RowEvent::added(1, 1)}, std::nullopt,
       {RowEvent::changed(0, 1), RowEvent::added(0, 0)}},
  };
  for (const Pairing& c : cases)
    EXPECT_EQ(pair_similar_rows(c.events, c.left, c.right, all_rows(c.left), all_rows(c.right), c.tolerance), c.expected);
}

TEST(SimilarRows, ChangedPairsMeetABetterPartner) {
  // Row 4 shares 1 cell with its place partner and 3 with the added row 8.
  const Sheet left = sheet("L", {row(4, {"a", "b", "c", "d"})});
  const Sheet right = sheet("R", {row(4, {"a", "x", "y", "z"}), row(8, {"q", "b", "c", "d"})});
  // The changed pair is split so that left row 4 can take row 8. Right row 4 then has no partner
  // and has to come back as added, or it would vanish from the result.
  EXPECT_EQ(pair_similar_rows({RowEvent::changed(0, 0), RowEvent::added(1, 1)}, left, right, all_rows(left),
                              all_rows(right), std::nullopt),
            (std::vector<RowEvent>{RowEvent::changed(0, 1), RowEvent::added(0, 0)}));
}

TEST(SimilarRows, LeavesEventsAlonePastTheLimits) {
  std::vector<Row> rows;
  std::vector<RowEvent> events;
  // Each removed row shares its only cell with the added row, so an unchanged result can come only
  // from the number of rows, not from a lack of candidates.
  for (std::size_t i = 0; i < 2'001; ++i) {
    rows.push_back(row(i + 1, {"same"}));
    events.push_back(RowEvent::removed(i, 0));
  }
  const Sheet left = sheet("L", rows);
  const Sheet right = sheet("R", {row(1, {"same"})});
  events.push_back(RowEvent::added(0, 0));
  EXPECT_EQ(pair_similar_rows(events, left, right, all_rows(left), all_rows(right), std::nullopt), events);
}

// Builds a comparison result whose summary agrees with its list: both lines set counts as changed,
// only the left as removed, anything else as added. A test that needs counts beyond the list has
// to raise them afterwards.
domain::TextComparisonResult lines(std::vector<domain::LineDifference> differences) {
  domain::TextComparisonResult result;
  for (const auto& d : differences) {
    if (d.left_line && d.right_line)
      ++result.summary.changed;
    else if (d.left_line)
      ++result.summary.removed;
    else
      ++result.summary.added;
  }
  // Moved only after the counting loop has read the list.
  result.differences = std::move(differences);
  return result;
}

// `left` is a line counted from 1, while `at` is the number of right lines that come before the
// gap, so 0 means before the first.
domain::LineDifference removed_line(std::uint64_t left, std::uint64_t at) {
  domain::LineDifference d;
  d.change_type = domain::LineChangeType::Removed;
  d.left_line = left;
  d.right_insert_at = at;
  return d;
}

domain::LineDifference added_line(std::uint64_t right, std::uint64_t at) {
  domain::LineDifference d;
  d.change_type = domain::LineChangeType::Added;
  d.right_line = right;
  d.left_insert_at = at;
  return d;
}

// Sets no change_type, so it keeps the default; lines() tells a changed line by its two line
// numbers.
domain::LineDifference changed_line(std::uint64_t left, std::uint64_t right) {
  domain::LineDifference d;
  d.left_line = left;
  d.right_line = right;
  return d;
}

TEST(MatchingOf, EqualSidesGiveEveryRowItsPartner) {
  const Sheet s = sheet("S", {row(1, {"a"}), row(2, {"b"})});
  std::atomic<bool> cancel = true;  // never read without line differences
  const auto m = matching_of(lines({}), s, s, all_rows(s), all_rows(s), std::nullopt, std::nullopt, cancel);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->events.empty());
  EXPECT_EQ(m->pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}}));
}

TEST(MatchingOf, ARowMovedToTheEnd) {
  const Sheet left = sheet("L", {row(1, {"A"}), row(2, {"B"}), row(3, {"C"})});
  const Sheet right = sheet("R", {row(1, {"B"}), row(2, {"C"}), row(3, {"A"})});
  std::atomic<bool> cancel = false;
  const auto m = matching_of(lines({removed_line(1, 0), added_line(3, 3)}), left, right, all_rows(left),
                             all_rows(right), std::nullopt, std::nullopt, cancel);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->events, (std::vector<RowEvent>{RowEvent::moved(0, 2)}));
  // Rows that did not move are paired as well: B goes from 1 to 0 and C from 2 to 1 without an
  // event, because their order is kept.
  EXPECT_EQ(m->pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 0}, {2, 1}}));
}

TEST(MatchingOf, SwappedRowsMoveTheFirstInLeftOrder) {
  const Sheet left = sheet("L", {row(1, {"A"}), row(2, {"B"})});
  const Sheet right = sheet("R", {row(1, {"B"}), row(2, {"A"})});
  std::atomic<bool> cancel = false;
  const auto m = matching_of(lines({removed_line(1, 0), added_line(2, 2)}), left, right, all_rows(left),
                             all_rows(right), std::nullopt, std::nullopt, cancel);
  ASSERT_TRUE(m);
  // Calling either row the moved one would explain a swap; the result is fixed to "A", the first
  // on the left, so that it stays predictable.
  EXPECT_EQ(m->events, (std::vector<RowEvent>{RowEvent::moved(0, 1)}));
}

TEST(MatchingOf, ToleranceAndUnlistedCounts) {
  const Sheet left = sheet("L", {row(1, {"k", "12.0"}), row(2, {"z"})});
  const Sheet right = sheet("R", {row(1, {"k", "12.00001"}), row(2, {"y"})});
  std::atomic<bool> cancel = false;
  auto comparison = lines({changed_line(1, 1)});
  comparison.summary.changed = 2;  // the second changed line was counted, not listed
  // 12.0 and 12.00001 are 0.00001 apart, within 0.001, so the listed change gives no event, yet
  // its rows stay paired.
  const auto m = matching_of(comparison, left, right, all_rows(left), all_rows(right), 0.001, 0.001, cancel);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->events.empty());
  // Two changed lines counted less one listed leaves 1. "z" and "y" are paired below without an
  // event, since only the count tells of their change.
  EXPECT_EQ(m->unlisted_changed, 1u);
  EXPECT_EQ(m->pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}}));
  // Without a tolerance the same listed line is a real change.
  const auto strict = matching_of(comparison, left, right, all_rows(left), all_rows(right), std::nullopt, std::nullopt, cancel);
  EXPECT_EQ(strict->events, (std::vector<RowEvent>{RowEvent::changed(0, 0)}));
}

TEST(MatchingOf, ARowThatKeepsItsNumberOutweighsTheRest) {
  const Sheet left = sheet("L", {row(5, {"a"}), row(6, {"b"}), row(7, {"c"})});
  const Sheet right = sheet("R", {row(1, {"b"}), row(2, {"c"}), row(5, {"a"})});
  std::atomic<bool> cancel = false;
  // Moving "a" alone would explain the order with one event. But "a" has row number 5 on both
  // sides, so it stays put and "b" and "c" are reported as moved, although that takes two events.
  const auto m = matching_of(lines({removed_line(1, 0), added_line(3, 3)}), left, right, all_rows(left),
                             all_rows(right), std::nullopt, std::nullopt, cancel);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->events, (std::vector<RowEvent>{RowEvent::moved(1, 0), RowEvent::moved(2, 1)}));
}

TEST(MatchingOf, LeftTextsNoRightRowHasFindNoQueue) {
  // Found by fuzzing: the second "p" was looked up among texts numbered after the right ones.
  const Sheet left = sheet("L", {row(1, {"p"}), row(2, {"p"}), row(3, {"s"})});
  const Sheet right = sheet("R", {row(1, {"x"}), row(2, {"s"})});
  std::atomic<bool> cancel = false;
  // Both "p" rows are removed and "x" is added, while "s" is equal on both sides and not listed.
  const auto m = matching_of(lines({removed_line(1, 0), removed_line(2, 0), added_line(1, 0)}), left, right,
                             all_rows(left), all_rows(right), std::nullopt, std::nullopt, cancel);
  ASSERT_TRUE(m);
  // The right side has only two rows, so two pairs mean that "x" got one of the "p" rows as its
  // partner and the other "p" has none.
  EXPECT_EQ(m->pairs.size(), 2u);
}

TEST(MatchingOf, CancelIsPolledWhileMovesAreSought) {
  const Sheet s = sheet("S", {row(1, {"a"})});
  const Sheet t = sheet("T", {row(1, {"b"})});
  std::atomic<bool> cancel = true;
  // The flag is set before the call, and one listed difference is enough for it to be seen; with
  // equal sides, as tested above, the same flag changes nothing.
  const auto m = matching_of(lines({changed_line(1, 1)}), s, t, all_rows(s), all_rows(t), std::nullopt, std::nullopt, cancel);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "Comparison canceled");
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
