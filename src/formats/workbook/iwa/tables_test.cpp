/*
 * Builds small Numbers archives in memory with the helpers from iwa_test_support, runs
 * extract_numbers_tables on their bytes and compares the result with literal strings. Cell checks
 * go through rows_of, which flattens the row callbacks of an answer's single document into lines;
 * names and headings are compared through the document's text. The limit tests compare failure
 * messages word for word, so a change of wording in the reader has to be repeated here.
 */
#include "formats/workbook/iwa/tables.hpp"

#include "formats/workbook/iwa/iwa_test_support.hpp"

namespace quorvel::comparison::document {
namespace {

using namespace iwa_test;

// Each table's rows as "row: cell|cell" lines.
std::vector<std::string> rows_of(const NumbersAnswer& answer) {
  // The streamed *answer.failure is evaluated just when the expectation fails, which is when the
  // optional holds a message.
  std::vector<std::string> out;
  EXPECT_FALSE(answer.failure) << *answer.failure;
  // Without exactly one document the list stays empty, so the caller's comparison fails instead of
  // this function indexing past the end.
  if (answer.documents.size() != 1) return out;
  const auto& document = answer.documents[0];
  for (std::size_t t = 0; t < document.table_count; ++t) {
    auto done = document.rows(t, [&](std::uint64_t row, std::span<const std::string> cells) {
      // The prefix holds the table index as well as the row: "1/0:2" is row 0 of the second table
      // with one cell, "2".
      std::string line = std::to_string(t) + "/" + std::to_string(row) + ":";
      for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
      out.push_back(line);
      return true;
    });
    EXPECT_TRUE(done) << done.error();
  }
  return out;
}

// The rows cover leading empty cells and a row with no cells at all, which must still come out as
// "0/3:" so that later rows keep their numbers.
Table cells_table(bool older, bool wide) {
  Table table;
  table.name = "Kinds";
  table.older = older;
  table.wide = wide;
  table.rows = {
      {1234.5678, std::string("text"), true, false},
      {Duration{3725}, Date{0}, Date{730'000'000.5}, Error{}},
      {Cell{}, Cell{}, std::string("x")},
      {},
      {Rich{"styled words"}, -0.5},
  };
  return table;
}

TEST(NumbersTables, ReadsEachCellKindInBothRecordLayouts) {
  for (const bool older : {false, true}) {
    for (const bool wide : {false, true}) {
      // Older records have no wide form here, so three of the four combinations run.
      if (older && wide) continue;
      std::optional<NumbersLayout> layout;
      const std::string bytes = numbers_bytes({{"Sheet 1", {cells_table(older, wide)}}});
      const NumbersAnswer answer = extract_numbers_tables(bytes, &layout);
      // A duration of 3725 seconds is 1 h, 2 min and 5 s. Dates count seconds from 2001-01-01:
      // 730,000,000.5 is 8449 days plus 6400.5 seconds, giving 01:46:40 on 2024-02-19 with the
      // half second dropped.
      EXPECT_EQ(rows_of(answer), (std::vector<std::string>{
                                     "0/0:1234.5678|text|true|false",
                                     "0/1:01:02:05|2001-01-01T00:00:00Z|2024-02-19T01:46:40Z|#VALUE!",
                                     "0/2:||x",
                                     "0/3:",
                                     "0/4:styled words|-0.5",
                                 }))
          << "older " << older << " wide " << wide;
      ASSERT_EQ(answer.documents.size(), 1u);
      EXPECT_EQ(answer.documents[0].text, "# Kinds\n");
      EXPECT_EQ(layout, (NumbersLayout{{"Sheet 1", 1}}));
    }
  }
}

TEST(NumbersTables, ReadsDecimalsExactlyThenRoundsThem) {
  Table table;
  table.name = "D";
  // Digits and a power of ten: 12345678 with -4 is 1234.5678. The last value, 123456789012345.67,
  // is rounded to 15 significant digits and so ends in 346.
  table.rows = {{Decimal{"12345678", -4}, Decimal{"1", 20}, Decimal{"3", -1, true},
                 Decimal{"12345678901234567", -2}}};
  EXPECT_EQ(rows_of(extract_numbers_tables(numbers_bytes({{"S", {table}}}))),
            (std::vector<std::string>{"0/0:1234.5678|1E+20|-0.3|123456789012346"}));
  // The coefficient is 2^112 - 1, whose 34 digits exceed a double's precision, so the nearest
  // double is expected.
  EXPECT_EQ(decimal128_value(decimal128({"5192296858534827628530496329220095", 0})), 5.192296858534828e33);
}

TEST(NumbersTables, ReadsRowsPastTheFirstTileInOrder) {
  Table table;
  table.name = "Long";
  // A row's cell holds its own index, so a lost, repeated or swapped row shows up as a mismatch.
  for (int r = 0; r < 600; ++r) table.rows.push_back({static_cast<double>(r)});
  const auto rows = rows_of(extract_numbers_tables(numbers_bytes({{"S", {table}}})));
  ASSERT_EQ(rows.size(), 600u);
  EXPECT_EQ(rows[255], "0/255:255");
  EXPECT_EQ(rows[256], "0/256:256");
  EXPECT_EQ(rows[599], "0/599:599");
}

TEST(NumbersTables, GivesTablesInSheetOrderWithTheirNamesAsHeadings) {
  Table a, b, c;
  a.name = "First";
  a.rows = {{1.0}};
  b.name = "Second\nline";
  b.rows = {{2.0}};
  c.name = "";
  c.rows = {{3.0}};
  // The chart between the two tables takes no table index, so b is table 1. A line break in a name
  // becomes a space, which keeps a heading on one line, and an empty name becomes "Table".
  const NumbersAnswer answer = extract_numbers_tables(numbers_bytes({{"One", {a, Chart{}, b}}, {"Two", {c}}}));
  ASSERT_EQ(answer.documents.size(), 1u);
  EXPECT_EQ(answer.documents[0].text, "# First\n# Second line\n# Table\n");
  EXPECT_EQ(rows_of(answer), (std::vector<std::string>{"0/0:1", "1/0:2", "2/0:3"}));
}

TEST(NumbersTables, FailsPastItsLimitsWithTheirWords) {
  Table table;
  table.name = "T";
  // 100 cells of 100 bytes: the limits of 99 cells and, further down, 99 bytes of cell text are
  // each missed by one.
  table.rows.assign(10, std::vector<Cell>(10, Cell{std::string(100, 'w')}));
  const std::string bytes = numbers_bytes({{"S", {table}}});
  const struct {
    const char* what;
    NumbersLimits limits;
    std::string failure;
  } cases[] = {
      {"file", {.file_bytes = 100}, "the file is larger than 500 MB"},
      {"entries", {.entries = 1}, "the archive holds more than 1 files"},
      {"content", {.content_bytes = 1'000}, "its objects unpack to more than 1,000 bytes"},
      {"steps", {.steps = 50}, "reading it takes more than 50 steps"},
      {"cells", {.table_cells = 99}, "the document holds more than 99 table cells"},
  };
  for (const auto& c : cases) {
    const NumbersAnswer answer = extract_numbers_tables(bytes, nullptr, c.limits);
    EXPECT_EQ(answer.failure.value_or("(none)"), c.failure) << c.what;
  }
  // The cell text limit is different: extraction still yields a document, and the error appears
  // when its rows are read.
  const NumbersAnswer answer = extract_numbers_tables(bytes, nullptr, {.cell_text_bytes = 99});
  ASSERT_EQ(answer.documents.size(), 1u);
  auto rows = answer.documents[0].rows(0, [](std::uint64_t, std::span<const std::string>) { return true; });
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "a cell holds more than 99 bytes of text");
  EXPECT_EQ(extract_numbers_tables("not a zip").failure, "it is not a readable ZIP archive");
}

TEST(NumbersTables, RefusesEntriesThatExpandTooFar) {
  // A run of 10,000 zero bytes compresses far enough to pass the ratio of 100.
  const std::string bytes = zip::zip_bytes({{"Index/Document.iwa", chunk(1, std::string(10'000, '\0')), true}});
  EXPECT_EQ(extract_numbers_tables(bytes).failure, "an archive entry unpacks to more than 100 times its size");
}

// Having no tables is not a failure; callers still get one document, with a table count of zero.
TEST(NumbersTables, AnArchiveWithoutTablesAnswersADocumentWithNone) {
  const NumbersAnswer answer = extract_numbers_tables(zip::zip_bytes({{"Index/Document.iwa", snappy_chunks("")}}));
  ASSERT_EQ(answer.documents.size(), 1u);
  EXPECT_EQ(answer.documents[0].table_count, 0u);
}

}  // namespace
}  // namespace quorvel::comparison::document
