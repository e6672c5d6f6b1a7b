/*
 * Checks how CSV cells are compared, read as numbers, cut around a number and gathered per row,
 * mostly through tables that hold each input beside its expected result.
 */
#include "engines/csv/cells.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

TEST(ValuesEqual, TableOfPairs) {
  struct Case {
    std::string_view left, right;
    double tolerance;
    bool equal;
  };
  // With tolerance 0 the texts decide, so 10 and 10.0 differ, while a positive tolerance makes
  // them equal. The 30-digit pairs differ by 1 and by 2, steps too small for a double at that
  // size, so these cases fail if the difference is taken between doubles.
  const Case cases[] = {
      {"10", "10.0", 0, false},          {"10", "10.0", 0.01, true},          {"100", "101", 0.5, false},
      {"100", "100.4", 0.5, true},       {"$1,000.00", "$1,000.01", 0.01, true}, {"$1,000.00", "€1,000.00", 0.01, false},
      {"$1,000", "$1,001", 5, false},    {"10 kg", "10.001 kg", 0.01, false}, {"A1", "A2", 5, false},
      {"1e3", "1000", 0.001, true},      {" 7 ", "8", 1, true},               {"5 %", "5.5 %", 1, true},
      {"123456789012345678901234567890", "123456789012345678901234567891", 1, true},
      {"123456789012345678901234567890", "123456789012345678901234567892", 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(values_equal(c.left, c.right, true, c.tolerance), c.equal) << c.left << " " << c.right;
}

TEST(ValuesEqual, AbsentCellsAndLetterCase) {
  EXPECT_TRUE(values_equal(std::nullopt, std::nullopt, true, 0));
  // An absent cell and an empty one count as different.
  EXPECT_FALSE(values_equal(std::nullopt, "", true, 0));
  EXPECT_TRUE(values_equal("ABC", "abc", false, 0));
  EXPECT_FALSE(values_equal("ABC", "abc", true, 0));
  // Ignoring letter case does not trim: the leading space still makes the cells differ.
  EXPECT_FALSE(values_equal(" abc", "abc", false, 0));
  EXPECT_TRUE(values_equal("STRASSE", "strasse", false, 0));
}

TEST(ReadNumber, TableOfTexts) {
  // A single comma before exactly three digits could group or mark decimals, so 1,234 gives no
  // number, while 1,23 reads as 1.23. Uneven groups and values beyond the range of a double give
  // none either.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"1.234,56", 1234.56}, {"1,234.56", 1234.56}, {"1 234,5", 1234.5},   {"1\u2019234.50", 1234.5},
      {"1.234", 1.234},      {"1,234", std::nullopt}, {"1,23", 1.23},     {"1,2345", 1.2345},
      {"1,234,567", 1234567}, {"1.234.567", 1234567}, {"12,34,567", std::nullopt}, {"-1.234,5", -1234.5},
      {",5", std::nullopt},  {".5", 0.5},             {"1e999", std::nullopt}, {"inf", std::nullopt},
      {"NaN", std::nullopt}, {"", std::nullopt},      {"+3", 3},          {"1'000", 1000},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(read_number(text), number) << text;
}

TEST(NumberParts, CutsAroundTheNumber) {
  EXPECT_EQ(number_parts(" $ 1,000.00 USD "), (NumberParts{"$", "1,000.00", "USD"}));
  EXPECT_EQ(number_parts("A1"), (NumberParts{"A", "1", ""}));
  EXPECT_EQ(number_parts("abc"), (NumberParts{"abc", "", ""}));
  EXPECT_EQ(number_parts("  "), (NumberParts{}));
}

TEST(ComparedCells, SkipsEmptyAndIgnoredCellsAndLowersWhenAsked) {
  auto table = parse("b,a,c\nX,,Y\n", {}, ',', "Left");
  ASSERT_TRUE(table);
  const ComparedCells exact = compared_cells(table->row(0), {}, true);
  EXPECT_EQ(exact.cells, (std::vector<ComparedCell>{{"b", "X"}, {"c", "Y"}}));
  ComparedCells lowered = compared_cells(table->row(0), ColumnSet{"c"}, false);
  // The lowered cells must still read correctly from the object they were moved into.
  const ComparedCells moved = std::move(lowered);
  EXPECT_EQ(moved.cells, (std::vector<ComparedCell>{{"b", "x"}}));
}

}  // namespace
}  // namespace quorvel::comparison::csv
