/*
 * Checks the CSV reader through parse and the Table it returns, mostly on short literal texts. The
 * cases run from column naming through row widths and the two ways a row is stored to notes,
 * errors and limits. A Table borrows its text, so a text built in a string must outlive the table
 * read from it. Cases that expect a refusal call parse directly, because the read helper turns an
 * error into a test failure.
 */
#include "formats/csv/table.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

Table read(std::string_view text, CsvCompareOptions options = {}, char delimiter = ',') {
  auto table = parse(text, options, delimiter, "Left");
  // ASSERT_TRUE needs a function returning void, so a failed parse is recorded here and the test
  // goes on with an empty Table.
  EXPECT_TRUE(table.has_value());
  return table ? std::move(*table) : Table{};
}

std::vector<std::string> messages(const Table& table) {
  std::vector<std::string> out;
  for (const auto& note : table.notes) out.push_back(note.message);
  return out;
}

using Names = std::vector<std::string>;

TEST(CsvParse, RenamesDuplicateAndBlankHeaders) {
  EXPECT_EQ(read("id,name,id,id [3]\n").columns, (Names{"id", "name", "id [2]", "id [3]"}));
  // The repeat would be "id [2]", but a later header already has that name, so the suffix moves on
  // to 3. The message still counts it as occurrence 2.
  const Table taken = read("id,id,id [2]\n");
  EXPECT_EQ(taken.columns, (Names{"id", "id [3]", "id [2]"}));
  ASSERT_EQ(taken.notes.size(), 1u);
  EXPECT_EQ(taken.notes[0].message, "Left CSV contains duplicate header id; occurrence 2 was renamed id [3]");
  EXPECT_EQ(taken.notes[0].key, "header id renamed id [3]");
  // The name made up for the blank header wins over the real "Column 1" after it, which gets the
  // suffix; only the made-up name is listed as generated.
  const Table blank = read(",Column 1\n");
  EXPECT_EQ(blank.columns, (Names{"Column 1", "Column 1 [2]"}));
  EXPECT_EQ(blank.generated_columns, (Names{"Column 1"}));
  EXPECT_EQ(read("a,a,a,a\n").columns, (Names{"a", "a [2]", "a [3]", "a [4]"}));
}

// A width takes a byte a row; rows of 255 cells and more have theirs listed apart.
TEST(CsvParse, RowsOfEveryWidthKeepTheirCells) {
  std::string text = "h\n";
  // 254 is the largest width that fits the byte; 255 equals the WIDE mark itself, so it must come
  // from wide_rows_ as 256 and 300 do. The narrow rows after them check that the lookup stays in
  // step.
  const std::vector<std::size_t> widths{3, 254, 255, 256, 300, 1, 40};
  for (const std::size_t width : widths) {
    // Each number tells its row and position, so a cell taken from the wrong place shows: the row
    // of 255 cells holds 255000 to 255254.
    for (std::size_t c = 0; c < width; ++c) text += (c == 0 ? "" : ",") + std::to_string(width * 1000 + c);
    text += "\n";
  }
  const Table table = read(text);
  ASSERT_EQ(table.row_count(), widths.size());
  for (std::size_t r = 0; r < widths.size(); ++r) {
    const Row row = table.row(r);
    ASSERT_EQ(row.width(), widths[r]);
    EXPECT_EQ(row.at(0), std::to_string(widths[r] * 1000));
    EXPECT_EQ(row.at(widths[r] - 1), std::to_string(widths[r] * 1000 + widths[r] - 1));
  }
}

TEST(CsvParse, WideAndShortRows) {
  // Positions 3 and 4 have no header. "Column 3" is taken by a real header, so the third column
  // becomes "Column 3 [2]", while "Column 4" is free.
  const Table wide = read("a,Column 3\n1,2,3,4\n");
  EXPECT_EQ(wide.columns, (Names{"a", "Column 3", "Column 3 [2]", "Column 4"}));
  EXPECT_EQ(wide.generated_columns, (Names{"Column 3 [2]", "Column 4"}));
  EXPECT_EQ(messages(wide), (Names{"Left CSV contains rows wider than its header; extra cells were retained as generated columns",
                                   "Left CSV row 1 has 4 cells; the header has 2"}));
  // Five rows get a note each and one last note counts the rest: 7 - 5 = 2. Six short rows leave
  // 1, which takes the singular wording below.
  const Table seven = read("a,b\n1\n1\n1\n1\n1\n1\n1\n");
  ASSERT_EQ(seven.notes.size(), 6u);
  EXPECT_EQ(seven.notes[5].message, "Left CSV has 2 more rows that do not have the header's 2 cells");
  EXPECT_EQ(read("a,b\n1\n1\n1\n1\n1\n1\n").notes.back().message,
            "Left CSV has 1 more row that does not have the header's 2 cells");
  // A record that stops early has no cell for b, while a trailing delimiter gives it an empty one.
  const Table shortRow = read("a,b\n1\n2,\n");
  EXPECT_EQ(shortRow.row(0).get("b"), std::nullopt);
  EXPECT_EQ(shortRow.row(1).get("b"), "");
}

TEST(CsvParse, CellsAreTrimmedAndTheirLineBreaksUnified) {
  // A lone CR and a CRLF inside quotes both become LF, in headers as in cells; without the trim
  // option the spaces around c stay.
  const Table table = read("\"h\rx\",b\n\"a\r\nb\", c \n");
  EXPECT_EQ(table.columns[0], "h\nx");
  EXPECT_EQ(table.row(0).get("h\nx"), "a\nb");
  EXPECT_EQ(table.row(0).get("b"), " c ");
  CsvCompareOptions trim;
  trim.trim_whitespace = true;
  // Trimming comes before the check for blank names, so a header of two spaces gets a generated
  // name here but keeps its spaces when trimming is off.
  const Table trimmed = read("  ,b\n x , \"y\" \n", trim);
  EXPECT_EQ(trimmed.columns, (Names{"Column 1", "b"}));
  EXPECT_EQ(trimmed.row(0).get("Column 1"), "x");
  EXPECT_EQ(read("  ,b\n").columns[0], "  ");
}

TEST(CsvParse, CellsOfARowFollowColumnNameOrder) {
  const Table table = read("b,a,c\n1,2,3\n\"x\"\"y\",,z\n");
  std::vector<std::pair<std::string, std::string>> cells;
  // The name order a, b, c visits positions 1, 0, 2.
  table.row(1).for_each_cell([&](std::string_view n, std::string_view v) { cells.emplace_back(n, v); });
  EXPECT_EQ(cells, (std::vector<std::pair<std::string, std::string>>{{"a", ""}, {"b", "x\"y"}, {"c", "z"}}));
}

TEST(CsvParse, RowsKeptCompactlyGiveTheirCellsAsRowsWithPlaces) {
  // Row 1 is plain, row 2 needs a place per cell (a doubled quote), row 3 is wider than rows
  // kept compactly may be; all read the same.
  std::string wide = "a,\"b,c\",d";
  std::string header = "x,y,z";
  // Adds 30 quoted fields to the first three, giving 33, one more than MAX_COMPACT_WIDTH; the last
  // is q32 at position 32.
  for (std::size_t i = 3; i <= MAX_COMPACT_WIDTH; ++i) {
    wide += ",\"q" + std::to_string(i) + "\"";
    header += ",h" + std::to_string(i);
  }
  // The table keeps views of its text, so the text outlives it.
  const std::string text = header + "\n1,\"2,3\",\"\"\n\"x\"\"y\",,z\n" + wide + "\n";
  const Table table = read(text);
  ASSERT_EQ(table.row_count(), 3u);
  EXPECT_EQ(table.row(0).width(), 3u);
  EXPECT_EQ(table.row(0).at(0), "1");
  EXPECT_EQ(table.row(0).at(1), "2,3");
  EXPECT_EQ(table.row(0).at(2), "");
  EXPECT_EQ(table.row(1).at(0), "x\"y");
  EXPECT_EQ(table.row(1).at(1), "");
  EXPECT_EQ(table.row(1).at(2), "z");
  const Row row = table.row(2);
  ASSERT_EQ(row.width(), MAX_COMPACT_WIDTH + 1);
  EXPECT_EQ(row.at(1), "b,c");
  EXPECT_EQ(row.at(MAX_COMPACT_WIDTH), "q" + std::to_string(MAX_COMPACT_WIDTH));
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    // Row 0 is decoded in one pass when the object is built; rows 1 and 2 are not compact and go
    // through at().
    const RowValues values(table.row(r));
    for (std::size_t p = 0; p < table.row(r).width(); ++p) EXPECT_EQ(values[p], table.row(r).at(p));
  }
  EXPECT_EQ(table.row(0).record_bytes(), "1,\"2,3\",\"\"\n");
  EXPECT_EQ(table.row(1).record_bytes(), "\"x\"\"y\",,z\n");
  EXPECT_EQ(table.row(2).record_bytes(), wide + "\n");
}

TEST(CsvParse, TrimmedCellsAndLastRecords) {
  CsvCompareOptions trim;
  trim.trim_whitespace = true;
  // Blank lines make no rows, but their bytes belong to the record before them, since a record
  // runs to where the next begins. The last record has no line break and ends with the text.
  const Table trimmed = read("a,b\n x ,y\n\n\r\n1,\"2\"", trim);
  ASSERT_EQ(trimmed.row_count(), 2u);
  EXPECT_EQ(trimmed.row(0).at(0), "x");
  EXPECT_EQ(trimmed.row(0).record_bytes(), " x ,y\n\n\r\n");
  EXPECT_EQ(trimmed.row(1).at(1), "2");
  EXPECT_EQ(trimmed.row(1).record_bytes(), "1,\"2\"");
  EXPECT_FALSE(trimmed.read_alike(read("a,b\n")));
  EXPECT_TRUE(read("a\n", {}, ';').read_alike(read("b\n", {}, ';')));
  // A delimiter at the very end of the text still opens a last, empty cell.
  EXPECT_EQ(read("a,b\n1,").row(0).at(1), "");
}

TEST(CsvParse, WithoutAHeaderRowEveryColumnIsGenerated) {
  CsvCompareOptions options;
  options.has_header_row = false;
  // The first record counts as data, and the columns grow to the widest row. With no header to
  // differ from, uneven widths give no notes.
  const Table table = read("1,2\n3,4,5\n", options);
  EXPECT_EQ(table.columns, (Names{"Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(table.generated_columns, table.columns);
  EXPECT_EQ(table.row_count(), 2u);
  EXPECT_TRUE(table.notes.empty());
}

TEST(CsvParse, AnUnclosedQuoteIsNotedOnce) {
  const Table table = read("a,b\n1,\"open\n2,3\n");
  // The doubled quote after b stands for a quote character, so the field is still open when the
  // text ends.
  EXPECT_EQ(messages(read("a,\"b\"\"")), (Names{"Left CSV has a quoted value that is never closed; everything after "
                                                 "its opening quote was read as one cell"}));
  EXPECT_EQ(messages(read("\"a\"x,\"b")).size(), 1u);
  // A quote that does not begin its field is plain text and opens nothing.
  EXPECT_TRUE(read("a,b\"\n1,x\"y\n").notes.empty());
  EXPECT_EQ(messages(table), (Names{"Left CSV has a quoted value that is never closed; everything after its opening quote "
                                    "was read as one cell"}));
  // Of the three quotes after x, the first two are one quote character and the third closes the
  // field.
  EXPECT_TRUE(read("a,b\n1,\"x\"\"\"\n").notes.empty());
}

TEST(CsvParse, EmptyTextsAndOptionErrors) {
  EXPECT_TRUE(read("").columns.empty());
  CsvCompareOptions none;
  none.has_header_row = false;
  EXPECT_EQ(read("", none).row_count(), 0u);
  CsvCompareOptions quote;
  quote.quote = "''";
  EXPECT_EQ(parse("a\n", quote, ',', "Left").error().text(), "CSV quote must be exactly one ASCII character");
  CsvCompareOptions apostrophe;
  apostrophe.quote = "'";
  EXPECT_EQ(read("a\n'x,y'\n", apostrophe).row(0).get("a"), "x,y");
  // The byte 0xFF never occurs in UTF-8. Records and fields are counted from 1 with the header as
  // record 1, so the first data row is record 2.
  EXPECT_EQ(parse("a\n\xFF\n", {}, ',', "Right").error().text(), "Right CSV: field 1 of record 2 is not valid UTF-8");
}

TEST(CsvParse, RowAndCellLimits) {
  std::string rows = "a\n";
  for (std::size_t i = 0; i < MAX_TABLE_ROWS; ++i) rows += "1\n";
  // The header does not count towards the limit, so exactly 2,000,000 data rows are accepted and
  // one more is refused.
  EXPECT_EQ(read(rows).row_count(), MAX_TABLE_ROWS);
  rows += "1\n";
  EXPECT_EQ(parse(rows, {}, ',', "Left").error().text(), "Left CSV exceeds the safe limit of 2,000,000 rows");
  // 2,000 commas make 2,001 cells, so the total passes 10,000,000 at row 4,998 (10,000,998), with
  // the row and column counts far below their own limits.
  std::string wide(2 * 1000, ',');
  std::string cells = "a\n";
  for (std::size_t i = 0; i < 5000; ++i) cells += wide + "\n";  // 5,000 rows of 2,001 cells
  EXPECT_EQ(parse(cells, {}, ',', "Right").error().text(), "Right CSV exceeds the safe limit of 10,000,000 cells");
}

TEST(CsvParse, ColumnLimit) {
  // 99,999 commas separate 100,000 fields, exactly the limit; one more comma goes over it.
  const std::string widest(MAX_TABLE_COLUMNS - 1, ',');
  const std::string limit = "Left CSV exceeds the safe limit of 100,000 columns";
  // A header of blank names only, all generated.
  EXPECT_EQ(read(widest + "\n").columns.size(), MAX_TABLE_COLUMNS);
  // One line of repeated names: each repeat is a renamed column and a warning.
  std::string names;
  for (std::size_t i = 0; i <= MAX_TABLE_COLUMNS; ++i) names += i == 0 ? "a" : ",a";
  EXPECT_EQ(parse(names, {}, ',', "Left").error().text(), limit);
  // A data record as wide, with or without a header.
  EXPECT_EQ(parse("a\n" + widest + ",\n", {}, ',', "Left").error().text(), limit);
  CsvCompareOptions headless;
  headless.has_header_row = false;
  EXPECT_EQ(parse(widest + ",\n", headless, ',', "Left").error().text(), limit);
  EXPECT_EQ(read(widest + "\n", headless).columns.size(), MAX_TABLE_COLUMNS);
}

}  // namespace
}  // namespace quorvel::comparison::csv
