/*
 * Checks the written form of formulas from both paths, plain and OpenDocument, against one table
 * of inputs and expected results, where an empty optional stands for a blank formula.
 */
#include "formats/workbook/sheet_text/formula_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::comparison::document::sheet_text {
namespace {

TEST(FormulaText, WrittenForms) {
  // The prefix match is exact: "OF:=[.A1]" counts as a plain formula and gains a "=", and " =A1"
  // keeps its own sign because a space comes first. Brackets and semicolons within a string
  // literal must survive.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases{
      {"", std::nullopt},
      {"=", std::nullopt},
      {"of:", std::nullopt},
      {"of:=", std::nullopt},
      {"=   ", std::nullopt},
      {"==A1", "==A1"},
      {" =A1", "= =A1"},
      {"= A1 ", "= A1 "},
      {"OF:=[.A1]", "=OF:=[.A1]"},
      {"SUM(A1:A2)", "=SUM(A1:A2)"},
      {"of:=[.A1]", "=A1"},
      {"of:=[.A1:.B2]", "=A1:B2"},
      {"of:=[$Sheet1.A1:$Sheet1.B2]", "=Sheet1!A1:Sheet1!B2"},
      {"of:=[$$x.B2]", "=x!B2"},
      {"of:=SUM([.A1:.A3];2)", "=SUM(A1:A3,2)"},
      {"of:=[$Data.B2]*[.C2]", "=Data!B2*C2"},
      {"of:=[$'Q1 data'.C4]", "='Q1 data'!C4"},
      {"of:=[.$A$1]", "=$A$1"},
      {"of:=IF([.A1]>0;\"x;[.B1]\";[.C1])", "=IF(A1>0,\"x;[.B1]\",C1)"},
      {"of:=\"a\"\"b\";[.A1]", "=\"a\"\"b\",A1"},
      {"of:=[$'a;b'.A1]", "='a,b'!A1"},
      {"of:=[x[.A1]", "=[xA1"}};
  for (const auto& [formula, text] : cases) EXPECT_EQ(formula_text(formula), text) << formula;
}

}  // namespace
}  // namespace quorvel::comparison::document::sheet_text
