/*
 * Checks the parsing and merging of column ranges by comparing whole vectors, so order and count
 * matter as well as values. Refusals are compared by their full text, written out here again, so a
 * change of wording in the parser must be made here too. The cases cover both dashes, blank lists
 * and the limits on list length and column number.
 */
#include "core/text_rules/columns.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::text_rules {
namespace {

using ColumnRanges = std::vector<ColumnRange>;
constexpr std::optional<std::uint64_t> open = std::nullopt;

TEST(ColumnLists, ParseColumnsAndRanges) {
  EXPECT_EQ(parse_columns("7, 1-6, 73-"), (ColumnRanges{{7, 7}, {1, 6}, {73, open}}));
  EXPECT_EQ(parse_columns(" 1 \u2013 6 "), (ColumnRanges{{1, 6}}));
  EXPECT_EQ(parse_columns("1-6,73-80"), (ColumnRanges{{1, 6}, {73, 80}}));
  EXPECT_EQ(parse_columns("5-5"), (ColumnRanges{{5, 5}}));
  EXPECT_EQ(parse_columns("2\u2013"), (ColumnRanges{{2, open}}));
  EXPECT_EQ(parse_columns("1000000"), (ColumnRanges{{1000000, 1000000}}));
  EXPECT_EQ(parse_columns(""), ColumnRanges{});
  EXPECT_EQ(parse_columns(" \t "), ColumnRanges{});
}

TEST(ColumnLists, RefuseWithTheirProblem) {
  const std::string not_columns =
      "are not columns: write a column or a range of them, such as 7, 1-6, or 73- (from column 73 to the end of the "
      "line), separated by commas";
  // Numbers are checked from left to right before their order is: "3-0" fails on its zero, not as
  // a backwards range. The 23 nines overflow 64 bits, so they get the general wording instead of
  // the one about the highest column.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"7,", not_columns},
      {",7", not_columns},
      {"7,,8", not_columns},
      {"a", not_columns},
      {"+7", not_columns},
      {"-5", not_columns},
      {"5-6-7", not_columns},
      {"1-x", not_columns},
      {"1 2", not_columns},
      {"99999999999999999999999", not_columns},
      {"0", "start at column 0; the first column is 1"},
      {"0-3", "start at column 0; the first column is 1"},
      {"3-0", "start at column 0; the first column is 1"},
      {"1000001", "go past column 1000000"},
      {"1-1000001", "go past column 1000000"},
      {"9-3", "end before they start: column 3 comes before column 9"},
      {"9\u20133", "end before they start: column 3 comes before column 9"},
      {std::string(1001, ' '), "are longer than 1000 characters"},
  };
  for (const auto& [list, problem] : cases) {
    const auto parsed = parse_columns(list);
    ASSERT_FALSE(parsed) << list;
    EXPECT_EQ(parsed.error(), problem) << list;
  }
  // 1,000 characters are allowed, counted as characters rather than bytes.
  std::string list = "1";
  while (list.size() < 1000) list += ",1";
  // The loop ends at 1,001 characters; the first 999 end in a digit and the space makes 1,000. A
  // cut at 1,000 would end in a comma and be refused for that.
  EXPECT_TRUE(parse_columns(list.substr(0, 999) + " "));
}

TEST(ColumnLists, MergeOverlappingAndTouchingRanges) {
  EXPECT_EQ(merged_columns({{1, 6}, {7, 9}}), (ColumnRanges{{1, 9}}));
  // Column 7 lies between the two, so they stay apart.
  EXPECT_EQ(merged_columns({{1, 6}, {8, 9}}), (ColumnRanges{{1, 6}, {8, 9}}));
  EXPECT_EQ(merged_columns({{3, open}, {10, 12}}), (ColumnRanges{{3, open}}));
  EXPECT_EQ(merged_columns({{5, 9}, {1, 4}}), (ColumnRanges{{1, 9}}));
  EXPECT_EQ(merged_columns({{1, 3}, {2, open}}), (ColumnRanges{{1, open}}));
  EXPECT_EQ(merged_columns({{2, 8}, {3, 4}}), (ColumnRanges{{2, 8}}));
  EXPECT_EQ(merged_columns({}), ColumnRanges{});
}

}  // namespace
}  // namespace quorvel::comparison::text_rules
