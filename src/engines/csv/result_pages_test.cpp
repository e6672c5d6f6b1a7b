/*
 * Exercises the listing of row pairs from raw CSV text to the finished result. Inputs are small
 * literal or generated tables, and most checks go through a helper that unwraps the result, while
 * checks on error texts call the comparison directly. The groups cover page bounds, sort order,
 * numbering of changed rows, keyed listings, column renames and ignores, and row limits. The keyed
 * test runs the complete and the paged entry on the same tables, so a change to one that the other
 * lacks shows up there.
 */
#include "engines/csv/result_pages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

// A failed comparison is recorded with its error text and an empty result is returned, so the
// caller's later checks still run without dereferencing an error.
domain::CsvComparisonResult window(std::string_view left, std::string_view right, const CsvCompareOptions& options = {},
                                   bool paged = true) {
  auto result = compare_window(left, right, options, paged);
  EXPECT_TRUE(result) << (result ? "" : result.error().describe());
  return result ? std::move(*result) : domain::CsvComparisonResult{};
}

std::vector<std::string> keys(const domain::CsvComparisonResult& result) {
  std::vector<std::string> out;
  for (const auto& row : result.differences) out.push_back(row.key);
  return out;
}

// Keys run from "0", so two calls with the same row count and different values give tables that
// differ in every data row.
std::string numbered(std::size_t rows, std::string_view value) {
  std::string text = "k,v\n";
  for (std::size_t i = 0; i < rows; ++i) text += std::to_string(i) + "," + std::string(value) + "\n";
  return text;
}

TEST(CompareWindow, PageSizesAndStarts) {
  const std::string left = numbered(3, "a");
  const std::string right = numbered(3, "b");
  CsvCompareOptions options;
  options.page_size = 0;
  // A page size of 0 is raised to 1, so one of the three changed rows is shown.
  EXPECT_EQ(window(left, right, options).differences.size(), 1u);
  options.page_size = 5000;
  // 5000 is cut down to MAX_PAGE_SIZE, and the result reports the size in force, not the one asked
  // for.
  EXPECT_EQ(window(left, right, options).page_size, 2000u);
  options.page_start = 9;
  // A start past the last of three rows gives an empty page and no error, while the changed rows
  // and counts still describe the whole comparison.
  const auto beyond = window(left, right, options);
  EXPECT_TRUE(beyond.differences.empty());
  EXPECT_EQ(beyond.changed_rows.size(), 3u);
  EXPECT_EQ(beyond.summary.changed, 3u);
  const auto equal = compare_complete_with(left, left, {});
  EXPECT_EQ(equal->listed_rows, 0u);
  // With nothing to list the page size is still 1, so it does not drop to 0 along with the row
  // count.
  EXPECT_EQ(equal->page_size, 1u);
  EXPECT_TRUE(equal->differences.empty());
  // Not only differing pairs: unchanged rows are listed too.
  const auto first_page = window("k\nx\ny\n", "k\nx\nz\n");
  EXPECT_EQ(first_page.differences.front().difference_type, domain::RowDifferenceType::Unchanged);
  EXPECT_EQ(first_page.listed_rows, 2u);
}

// Numbers compare by value and come before text: 9, then 10 and 1e1, then apple. Since 10 equals
// 1e1, rows 1 and 5 tie and keep their pair order in both directions. The empty cell of row 3
// stays last even when descending, so descending is not the plain reverse of ascending.
TEST(CompareWindow, SortsByAColumnWithEmptyCellsLast) {
  CsvCompareOptions options;
  options.sort_column = "v";
  const std::string_view left = "id,v\n1,10\n2,9\n3,\n4,apple\n5,1e1\n";
  const std::string_view right = "id,v\n1,10\n2,9\n3,\n4,apple\n5,1e1\n";
  EXPECT_EQ(keys(window(left, right, options)), (std::vector<std::string>{"2", "1", "5", "4", "3"}));
  options.sort_descending = true;
  EXPECT_EQ(keys(window(left, right, options)), (std::vector<std::string>{"4", "1", "5", "2", "3"}));
  // The column is named v, so V finds no column and the listing falls back to pair order.
  options.sort_column = "V";
  EXPECT_EQ(keys(window(left, right, options)), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

// Å sorts beside a and the capital S of Straße after b. A comparison of raw bytes would put Straße
// first and Ångström last.
TEST(CompareWindow, FoldedTextsSortTogether) {
  CsvCompareOptions options;
  options.sort_column = "v";
  EXPECT_EQ(keys(window("id,v\n1,b\n2,Straße\n3,angstrom\n4,Ångström\n", "id,v\n1,b\n2,Straße\n3,angstrom\n4,Ångström\n",
                        options)),
            (std::vector<std::string>{"3", "4", "1", "2"}));
}

// Sorting by v puts row 2 (a) before row 1 (b). The index counts the changed rows in that order,
// so row 2 gets 0 and the unchanged row 3 takes no number.
TEST(CompareWindow, ChangedRowsInSortOrderRenumberedFromZero) {
  CsvCompareOptions options;
  options.sort_column = "v";
  options.changed_rows_only = true;
  const auto result = window("id,v\n1,b\n2,a\n3,c\n", "id,v\n1,bb\n2,aa\n3,c\n", options);
  ASSERT_EQ(result.changed_rows.size(), 2u);
  EXPECT_EQ(result.changed_rows[0].key, "2");
  EXPECT_EQ(result.changed_rows[0].index, 0u);
  EXPECT_EQ(result.changed_rows[1].index, 1u);
  EXPECT_EQ(result.changed_rows[0].first_value, "2");
}

// A keyed listing of differing rows keeps only the pairs it shows; listing every pair and leaving
// out the unchanged ones gives the same rows.
TEST(CompareWindow, KeyedDifferingRowsAsEveryPairListsThem) {
  // Key 2 has two pairs that differ in the second one, c against C. Key 4 has three rows against
  // two, so its second pair differs in w and its third has a left row alone. Row 3 moves but stays
  // equal, key 1 is on the left alone, and 0 and 6 are on the right alone.
  const std::string left = "id,v,w\n1,a,x\n2,b,x\n2,c,x\n3,d,x\n4,e,x\n4,f,x\n4,g,x\n5,h,x\n";
  const std::string right = "id,v,w\n0,z,x\n2,b,x\n2,C,x\n4,e,x\n4,f,y\n3,d,x\n5,h,x\n6,i,x\n";
  for (const bool sorted : {false, true}) {
    CsvCompareOptions options;
    options.key_columns = {"id"};
    if (sorted) options.sort_column = "v";
    const auto differing = compare_complete_with(left, right, options);
    ASSERT_TRUE(differing);
    // The page must be large enough to hold all pairs at once, or the filtered list below would
    // miss some.
    options.page_size = 2000;
    const auto every = window(left, right, options);
    std::vector<domain::CsvRowDifference> shown;
    for (const auto& row : every.differences)
      if (row.difference_type != domain::RowDifferenceType::Unchanged) shown.push_back(row);
    EXPECT_EQ(differing->differences, shown);
    // "2 #2" is expected although the equal pair "2 #1" is not listed: the number is the place
    // among all pairs of the key, not among those shown. By v the order is a, c, f, g, i, z.
    EXPECT_EQ(keys(*differing), (sorted ? std::vector<std::string>{"1", "2 #2", "4 #2", "4 #3", "6", "0"}
                                        : std::vector<std::string>{"0", "1", "2 #2", "4 #2", "4 #3", "6"}));
    ASSERT_EQ(differing->changed_rows.size(), every.changed_rows.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(differing->changed_rows[i].key, shown[i].key);
      EXPECT_EQ(differing->changed_rows[i].index, i);
    }
    EXPECT_EQ(differing->summary.changed, every.summary.changed);
  }
}

// Five of ten equal values are enough to take cost and price for one renamed column, and four are
// not. Without the rename the two names are reported as one removed and one added column.
TEST(ComparedTables, RenamedColumnsByMatchedValues) {
  std::string left = "id,name,cost\n";
  std::string five = "id,name,price\n";
  std::string four = five;
  for (int i = 0; i < 10; ++i) {
    left += fmt::format("{},n{},{}\n", i, i, i * 10);
    five += fmt::format("{},n{},{}\n", i, i, i < 5 ? i * 10 : 1000 + i);
    four += fmt::format("{},n{},{}\n", i, i, i < 4 ? i * 10 : 1000 + i);
  }
  const auto renamed = window(left, five);
  EXPECT_EQ(renamed.renamed_columns, (std::vector<std::pair<std::string, std::string>>{{"cost", "price"}}));
  EXPECT_TRUE(renamed.added_columns.empty());
  // Rows 5 to 9 differ in value (50 against 1005, for instance), and the count is one above those
  // five rows.
  EXPECT_EQ(renamed.summary.changed, 6u);
  const auto kept = window(left, four);
  EXPECT_TRUE(kept.renamed_columns.empty());
  EXPECT_EQ(kept.added_columns, std::vector<std::string>{"price"});
  EXPECT_EQ(kept.removed_columns, std::vector<std::string>{"cost"});
}

// A column holding nothing but yes would match many others by chance, so half is not enough here:
// eight equal values of ten pass and seven do not.
TEST(ComparedTables, RenamedColumnsByPlaceWhenFewValues) {
  std::string left = "id,flag\n";
  std::string eight = "id,active\n";
  std::string seven = "id,active\n";
  for (int i = 0; i < 10; ++i) {
    left += fmt::format("{},yes\n", i);
    eight += fmt::format("{},{}\n", i, i < 8 ? "yes" : "no");
    seven += fmt::format("{},{}\n", i, i < 7 ? "yes" : "no");
  }
  EXPECT_EQ(window(left, eight).renamed_columns.size(), 1u);
  EXPECT_TRUE(window(left, seven).renamed_columns.empty());
  // Both names exist on both sides, so swapped columns are no rename, and without a header row
  // there are no names to compare.
  EXPECT_TRUE(window("a,b\n1,2\n", "b,a\n2,1\n").renamed_columns.empty());
  CsvCompareOptions no_header;
  no_header.has_header_row = false;
  EXPECT_TRUE(window("1,2\n", "1,3\n", no_header).renamed_columns.empty());
}

// Two of four values agree, yet ignoring price by its right-hand name also takes cost out of the
// comparison, so no rename or change is left. The name price2 matches no column and is answered
// with a warning.
TEST(ComparedTables, IgnoredColumnsByEitherName) {
  CsvCompareOptions options;
  options.ignored_columns = {"price", "price2"};
  std::string left = "id,cost\n";
  std::string right = "id,price\n";
  for (int i = 0; i < 4; ++i) {
    left += fmt::format("{},{}\n", i, i);
    right += fmt::format("{},{}\n", i, i < 2 ? i : 9);
  }
  const auto result = window(left, right, options);
  EXPECT_TRUE(result.renamed_columns.empty());
  EXPECT_EQ(result.summary.changed, 0u);
  EXPECT_EQ(result.warnings, std::vector<std::string>{"No column is named price2, so it is not ignored"});
}

TEST(ComparedTables, KeyColumnsByLetterAndMissingOnOneSide) {
  CsvCompareOptions options;
  // No column is called b, so it is read as the letter of the second column, name. Paired by name,
  // x is equal and y differs in id (2 against 3), which makes one change; paired by line both rows
  // would differ.
  options.key_columns = {"b"};
  const auto lettered = window("id,name\n1,x\n2,y\n", "id,name\n3,y\n1,x\n", options);
  EXPECT_EQ(lettered.summary.changed, 1u);
  options.key_columns = {"id"};
  const auto missing = window("ref,name\n1,x\n2,y\n", "id,name\n5,x\n6,y\n", options);
  EXPECT_EQ(missing.warnings, std::vector<std::string>{"Key column id is missing on the left; its rows cannot be matched by key"});
  EXPECT_EQ(missing.summary.unverified_warnings, 1u);
}

// With no data rows on either side, the added column itself is counted, so differing headers do
// not pass as equal tables.
TEST(ComparedTables, TablesWithoutRowsCountColumns) {
  const auto result = window("id,name\n", "id,name,Total\n");
  EXPECT_EQ(result.summary.added, 1u);
  EXPECT_EQ(domain::counted_total(result.summary), 1u);
}

// All 60,000 added rows are counted while the list stops at 25,000, and all_rows_listed tells the
// caller that the list is cut.
TEST(ComparedTables, TheListingBudgetStopsListingNotCounting) {
  const std::string right = numbered(60'000, "x");
  const auto result = compare_complete_with("k,v\n", std::string_view(right).substr(0), CsvCompareOptions{});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary.added, 60'000u);
  EXPECT_EQ(result->changed_rows.size(), 25'000u);
  EXPECT_FALSE(result->all_rows_listed);
}

// The delimiter is found for each side by itself, and right_delimiter is set when it differs from
// the left one.
TEST(ComparedTables, DelimitersAndReadingErrors) {
  const auto semicolons = window("a;b\n1;2\n", "a,b\n1,2\n");
  EXPECT_EQ(semicolons.delimiter, ";");
  EXPECT_EQ(semicolons.right_delimiter, ",");
  EXPECT_FALSE(window("a,b\n", "a,b\n").right_delimiter);
  std::string over = "a\n";
  // The loop runs up to and including the limit, which makes one data row too many.
  for (std::size_t i = 0; i <= MAX_TABLE_ROWS; ++i) over += "1\n";
  EXPECT_EQ(compare_window(over, over, {}, true).error().text(), "Both CSV files exceed the safe limit of 2,000,000 rows");
  EXPECT_EQ(compare_window("a\n", over, {}, true).error().text(), "Right CSV exceeds the safe limit of 2,000,000 rows");
  CsvCompareOptions delimiter;
  // This is a backslash followed by a t, two characters and not a tab, so it is refused.
  delimiter.delimiter = "\\t";
  EXPECT_EQ(compare_window("", "", delimiter, true).error().text(), "CSV delimiter must be exactly one ASCII character");
}

}  // namespace
}  // namespace quorvel::comparison::csv
