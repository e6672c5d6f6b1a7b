/*
 * Runs the reference walk over one table of formulas under both sets of rules, so that each row
 * shows where the two agree and where they differ. found() repeats next_reference() and lists the
 * results as text; a second test checks the byte offsets.
 */
#include "formats/workbook/formula_references.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::workbook {
namespace {

// Every reference the walk finds, as "text=column,row" with "$" after a fixed part.
std::string found(std::string_view formula, const ReferenceRules& rules) {
  std::string out;
  std::size_t from = 0;
  while (const auto ref = next_reference(formula, from, rules)) {
    if (!out.empty()) out += ' ';
    out += formula.substr(ref->begin, ref->end - ref->begin);
    out += '=' + std::to_string(ref->column) + (ref->column_fixed ? "$" : "");
    out += ',' + std::to_string(ref->row) + (ref->row_fixed ? "$" : "");
    // The next search starts at the end of this match; starting at its beginning would find it
    // again without end.
    from = ref->end;
  }
  return out;
}

TEST(FormulaReferences, FindsReferencesByEachCallersRules) {
  // An empty expectation means that no reference is found.
  struct Case {
    std::string_view formula;
    std::string_view compared;  // COMPARED_FORMULA_REFERENCES
    std::string_view shared;    // SHARED_FORMULA_REFERENCES
  };
  // LOG10(A1) yields only A1 because of the "(" after LOG10. A1234567 has few enough digits but
  // lies past row 1048576. The euro sign is no letter or digit, so A1 beside it counts for the
  // compared rules, while the shared rules refuse a neighboring byte beyond ASCII.
  const Case cases[] = {
      {"", "", ""},
      {"=A1+B2", "A1=1,1 B2=2,2", "A1=1,1 B2=2,2"},
      {"=$A$1+A$1+$A1", "$A$1=1$,1$ A$1=1,1$ $A1=1$,1", "$A$1=1$,1$ A$1=1,1$ $A1=1$,1"},
      {"=SUM(A1:B2)", "A1=1,1 B2=2,2", "A1=1,1 B2=2,2"},
      {"XFD1048576", "XFD1048576=16384,1048576", "XFD1048576=16384,1048576"},
      {"XFE1+A1048577+AAAA1", "", ""},
      // Letter case, leading zeros and the count of digits.
      {"=a1+Ab1", "", "a1=1,1 Ab1=28,1"},
      {"=A01+B010", "", "A01=1,1 B010=2,10"},
      {"=A0+A00", "", ""},
      {"=A00000001", "", "A00000001=1,1"},
      {"=A000000001", "", ""},
      {"=A1234567", "", ""},
      // Quoted text is skipped whole, a doubled quote staying inside.
      {"=\"A1\"&B1", "B1=2,1", "B1=2,1"},
      {"='it''s A1'&C1", "C1=3,1", "C1=3,1"},
      {"=\"it\"\"s A1\"&C1", "C1=3,1", "C1=3,1"},
      {"=\"open A1", "", ""},
      // What stands before.
      {"=Sheet1!B2", "", "B2=2,2"},
      {"='My Sheet'!C3", "", "C3=3,3"},
      {"=$$A1", "", "$A1=1$,1"},
      {"=_A1+x.A1+1A1", "", ""},
      {"=[.A1:.B2]", "A1=1,1 B2=2,2", ""},
      {".A1", "", ""},
      {"=\u00E9A1", "", ""},
      {"=\u20ACA1", "A1=1,1", ""},
      // What comes after.
      {"=LOG10(A1)", "A1=1,1", "A1=1,1"},
      {"=A1!", "", "A1=1,1"},
      {"=A1.5+A1_x+A1B2+R1C1", "", ""},
      {"=A1\u20AC", "A1=1,1", ""},
      {"=A1\u00E9", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.formula, COMPARED_FORMULA_REFERENCES), c.compared) << c.formula;
    EXPECT_EQ(found(c.formula, SHARED_FORMULA_REFERENCES), c.shared) << c.formula;
  }
}

TEST(FormulaReferences, GivesWhereEachReferenceStandsInBytes) {
  // The quoted part fills bytes 1 to 3 and "&" is byte 4, so $B$2 takes bytes 5 to 8 and its end
  // is 9.
  const auto ref = next_reference("=\"x\"&$B$2*2", 0, COMPARED_FORMULA_REFERENCES);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->begin, 5u);
  EXPECT_EQ(ref->end, 9u);
  EXPECT_FALSE(next_reference("=\"x\"&$B$2*2", ref->end, COMPARED_FORMULA_REFERENCES));
}

}  // namespace
}  // namespace quorvel::comparison::workbook
