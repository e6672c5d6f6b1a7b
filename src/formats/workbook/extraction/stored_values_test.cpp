/*
 * Checks that a delimited file's displayed values take the stored form found in the same column of
 * the compared sheet, and stay as written where that column holds no such form. The date helpers
 * are also checked on their own.
 */
#include "formats/workbook/extraction/stored_values.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document::workbook_text {
namespace {

TEST(StoredValues, RewritesOnlyToFormsTheColumnStores) {
  const std::string sheet = "[sheet=S]\nA1=1234.5\nA2=-5\nA3=0.125\nB1=2024-03-15\nC1=true\nD1='007\nE1=9\n";
  const std::string csv =
      "[sheet=S]\nA1=1,234.50\nA2=(5.00)\nA3=12.5%\nA4=9,999.00\nB1=3/15/2024\nC1=TRUE\nD1=007\nE1=TRUE\nB2=45366\n"
      "A5= 1234.5 ";
  // Column A holds 1234.5 but no 9999, so A4 stays as displayed; column E holds no boolean, so E1
  // keeps its capitals.
  const auto stored = as_stored_values(csv, sheet, ',');
  EXPECT_EQ(stored.text,
            "[sheet=S]\nA1=1234.5\nA2=-5\nA3=0.125\nA4=9,999.00\nB1=2024-03-15\nC1=true\nD1=007\nE1=TRUE\nB2=2024-03-15\n"
            "A5= 1234.5 ");
  // The count takes A1, A2, A3, B1 and B2; C1 also changes, to lower case, but is not a number or
  // date.
  EXPECT_EQ(stored.rewritten, 5U);
}

TEST(StoredValues, DecimalMarkAndDayOrderByVotes) {
  const std::string sheet = "[sheet=S]\nA1=1250\nA2=1.25\nB1=2024-04-03\n";
  // All ambiguous: ";" files read "," as the decimal mark, and the day first on a tie.
  EXPECT_EQ(as_stored_values("A1=1,250\nB1=03/04/2024\n", sheet, ';').text, "A1=1.25\nB1=2024-04-03\n");
  EXPECT_EQ(as_stored_values("A1=1,250\nB1=04/03/2024\n", sheet, ',').text, "A1=1250\nB1=2024-04-03\n");
  // Two digits after the comma in 1,25 rule out a thousands mark, so the point in 1.250 groups
  // digits and A1 becomes 1250.
  EXPECT_EQ(as_stored_values("A2=1,25\nA1=1.250\n", sheet, ';').text, "A2=1.25\nA1=1250\n");
}

TEST(StoredValues, DateHelpers) {
  EXPECT_EQ(cell_values::full_year("24"), 2024U);
  EXPECT_EQ(cell_values::full_year("30"), 1930U);
  EXPECT_EQ(cell_values::full_year("0999"), std::nullopt);
  EXPECT_EQ(cell_values::full_year("202"), std::nullopt);
  EXPECT_EQ(cell_values::date("3/15/2024", false), "2024-03-15");
  EXPECT_EQ(cell_values::date("15.03.24", false), "2024-03-15");
  EXPECT_EQ(cell_values::date("2024/3/5 9:05", false), "2024-03-05T09:05:00");
  EXPECT_EQ(cell_values::date("31/12/2024 00:00", true), "2024-12-31");
  EXPECT_EQ(cell_values::date("13/13/2024", true), std::nullopt);
  EXPECT_EQ(cell_values::date("1/2/2024 25:00", true), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
