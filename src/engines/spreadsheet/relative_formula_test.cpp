/*
 * Checks the rewriting of formulas for one fixed cell, first without a column map and then with
 * one that moves one column and drops all others.
 */
#include "engines/spreadsheet/relative_formula.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::spreadsheet {
namespace {

// Row offsets subtract 3 and column offsets subtract 1, so XFD1048576 gives 1048573 and 16382.
// Text that only resembles a reference must come back unchanged.
TEST(RelativeFormula, RewritesReferencesRelativeToTheCell) {
  struct Case {
    const char* formula;
    const char* expected;
  };
  // The cell is B3.
  const Case cases[] = {
      {"=A1*2", "=R[-2]C[-1]*2"},
      {"=$A$1+A$1+$A1", "=R1C1+R1C[-1]+R[-2]C1"},
      {"=SUM(B1:B2)", "=SUM(R[-2]C[0]:R[-1]C[0])"},
      {"=LOG10(A3)", "=LOG10(R[0]C[-1])"},
      {"=Sheet2!A1", "=Sheet2!A1"},
      {"=[.A1]", "=[.R[-2]C[-1]]"},
      {"=[.A1:.B2]", "=[.R[-2]C[-1]:.R[-1]C[0]]"},
      {"=a1+A01+AAAA1+XFE1", "=a1+A01+AAAA1+XFE1"},
      {"=\"A1\"&A1", "=\"A1\"&R[-2]C[-1]"},
      {"='My sheet'!A1", "='My sheet'!A1"},
      {"=\"it\"\"s A1\"&B3", "=\"it\"\"s A1\"&R[0]C[0]"},
      {"=\"open A1", "=\"open A1"},
      {"", ""},
      {"A1", "R[-2]C[-1]"},
      {"XFD1048576", "R[1048573]C[16382]"},
      {"XFD1048577", "XFD1048577"},
      {"A1B2", "A1B2"},
      {"1A1", "1A1"},
      {"A1.5", "A1.5"},
      {"A1_total", "A1_total"},
      {"x.A1", "x.A1"},
      {"\u00E9A1+A1\u00E9", "\u00E9A1+A1\u00E9"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_formula_in(c.formula, 3, 1), c.expected) << c.formula;
}

TEST(RelativeFormula, FollowsAColumnMap) {
  // Column A moves to C and every other column is dropped.
  const FormulaColumnMap map = [](std::size_t column) -> std::optional<std::size_t> {
    if (column == 0) return 2;
    return std::nullopt;
  };
  // A lands on index 2, one right of the cell's column 1, hence C[1].
  EXPECT_EQ(relative_formula_in("=A1+B1", 3, 1, &map), "=R[-2]C[1]+R[-2]C!2");
  // The fixed A is written as the mapped column counted from 1, hence C3.
  EXPECT_EQ(relative_formula_in("=$A1+$B$1", 3, 1, &map), "=R[-2]C3+R1C!2");
}

}  // namespace
}  // namespace quorvel::comparison::document::spreadsheet
