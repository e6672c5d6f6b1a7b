/*
 * Runs extract_xlsx_parts on a small package held in memory and compares the whole output, so cell
 * placing, value types and sheet headers are checked together.
 */
#include "formats/office/worksheet_parts.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::document {
namespace {

TEST(WorksheetParts, SheetsNamedByTheirPartsNumbers) {
  const PartList parts{
      {"xl/sharedStrings.xml",
       "<sst><si><t>a</t><rPh><t>phonetic</t></rPh></si><si/><si><r><t>1</t></r><r><t>2</t></r></si></sst>"},
      {"xl/worksheets/sheet2.xml",
       "<worksheet><sheetData><row r=\"5\"><c r=\"C5\" t=\"s\"><v>0</v></c><c t=\"b\"><v>1</v></c>"
       "<c t=\"b\"><v>TRUE</v></c></row><row><c t=\"s\"><v>5</v></c><c t=\"s\"><v>2</v></c><c><v> 7 </v></c>"
       "<c><v></v></c><c t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c></row></sheetData></worksheet>"},
      {"xl/worksheets/sheet10.xml", "<worksheet><sheetData><row><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"}};
  // Index 5 lies past the three strings, so A6 shows the index itself. The empty cell D6 has no
  // line, yet the next cell is still E6.
  EXPECT_EQ(extract_xlsx_parts(parts),
            "[sheet=Sheet2]\nC5=a\nD5=true\nE5=TRUE\nA6='5\nB6='12\nC6= 7 \nE6=inline\n\n[sheet=Sheet10]\nA1=1\n");
  EXPECT_EQ(extract_xlsx_parts({}), "");
}

}  // namespace
}  // namespace quorvel::comparison::document
