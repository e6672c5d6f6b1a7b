/*
 * Builds small XLSX, XLSB and ODS packages in memory, writes them to a scratch folder and compares
 * the extracted text, notes or error message with literal strings. The tests mainly go through one
 * helper that takes the extension from the file name and another that folds success and failure
 * into a single string. In the expected text a cell's value follows =, its formula :=, its comment
 * #= and its link @=, under a [sheet=name] heading. A change in the order, escaping or wording of
 * the output therefore shows up here.
 */
#include "formats/workbook/extraction/extraction.hpp"

#include <gtest/gtest.h>

#include "formats/workbook/workbook_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document::workbook_text {
namespace {

using workbook::TestSheet;
using workbook::ods_members;
using workbook::xlsx_members;
using workbook::xlsx_worksheet;
using zip::zip_bytes;

const std::string NOTE(STORED_VALUES_NOTE);

// Writes the members as one ZIP under the given name and extracts it with no other roads. The
// extension is passed on as written, so names here need a lower-case one: "one.xltx" gives "xltx".
std::expected<WorkbookText, errors::AppError> extract(const file_io::ScratchFolder& folder, std::string_view name,
                                                      const std::vector<zip::TestMember>& members,
                                                      const CancelCheck& cancelled = {}) {
  const auto path = folder.write(name, zip_bytes(members));
  const std::string extension(name.substr(name.rfind('.') + 1));
  return extract_spreadsheet_cancellable(path, extension, cancelled);
}

// Gives "(read)" for a success, so one string comparison covers both outcomes and a failed check
// prints the real error.
std::string message(const std::expected<WorkbookText, errors::AppError>& result) {
  return result ? std::string("(read)") : result.error().message();
}

// A cell's s attribute counts from 0 into cellXfs: 1 is the built-in date format 14, 2 the custom
// date, 3 elapsed hours and 4 a plain number. Format 166 has the letters of "day" inside quotes,
// so they must not make it a date. The xf in cellStyleXfs must stay out of the count; with it,
// s="1" would land on format 0 and A2 would lose its date.
constexpr std::string_view STYLES =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"2\">"
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/><numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"&quot;day&quot; 0.00\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
    "<xf numFmtId=\"166\"/></cellXfs></styleSheet>";

TEST(WorkbookExtraction, XlsxValuesTypesAndFormulas) {
  file_io::ScratchFolder folder;
  // A5 has only the shared index, so its formula comes from A4's moved down one row: C4 becomes C5
  // and B4 becomes B5, while $B$1 stays and LOG10( must not be taken for a cell. B3 has a formula
  // but no stored value.
  const std::string cells =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\"><v>2.5</v></c>"
      "<c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"e\"><v>#DIV/0!</v></c>"
      "<c r=\"F1\" t=\"inlineStr\"><is><t>in&amp;line</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45366.5</v></c><c r=\"B2\" s=\"2\"><v>60</v></c>"
      "<c r=\"C2\" s=\"3\"><v>1.5</v></c><c r=\"D2\" s=\"4\"><v>3</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f>SUM(C1:C1)</f><v>2.5</v></c><c r=\"B3\"><f>A3&amp;\"x\"</f></c>"
      "<c r=\"C3\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><f t=\"shared\" ref=\"A4:A6\" si=\"0\">C4*$B$1+LOG10(B4)</f><v>1</v></c></row>"
      "<row r=\"5\"><c r=\"A5\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>"
      "<row r=\"6\"><c r=\"A6\"><f t=\"array\" ref=\"A6:A7\">ROW(A1:A2)</f><v>1</v></c></row>";
  // The shared string "12" comes out as '12, which keeps text that looks like a number apart from
  // the number 12. String 2 is empty, so C3 gets no line at all.
  const auto result = extract(folder, "book.xlsx", xlsx_members({{"Data", cells}}, {"12", "a\tb", ""}, STYLES));
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->format, "XLSX");
  EXPECT_EQ(result->notes, std::vector<std::string>{NOTE});
  // Serial 45366.5 is noon on 2024-03-15, the half being twelve hours. Serial 60 is 1900-02-29, a
  // day that exists only in the 1900 date system, and 1.5 days under [h]:mm are 36 hours.
  EXPECT_EQ(result->text,
            "[sheet=Data]\nA1='12\nB1=a\\tb\nC1=2.5\nD1=true\nE1=#DIV/0!\nF1=in&line\n"
            "A2=2024-03-15T12:00:00\nB2=1900-02-29\nC2=36:00:00\nD2=3\n"
            "A3=2.5\nA3:=SUM(C1:C1)\nB3:=A3&\"x\"\n"
            "A4=1\nA4:=C4*$B$1+LOG10(B4)\nA5=2\nA5:=C5*$B$1+LOG10(B5)\nA6=1\nA6:=ROW(A1:A2)\n");
}

TEST(WorkbookExtraction, XlsxSharedStringCountsThatDoNotHoldReadTheSame) {
  file_io::ScratchFolder folder;
  const std::string cells = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>";
  // The declared count is right, too small, zero, huge, beyond 64 bits, negative or no number.
  // Index 2 must still find "three" each time, so the count can be neither a bound on the table
  // nor a reason to fail.
  for (const std::string count : {"3", "1", "0", "99999999999999", "99999999999999999999999", "-4", "x"}) {
    auto members = xlsx_members({{"S", cells}}, {"one", "two", "three"});
    for (auto& member : members) {
      if (member.name != "xl/sharedStrings.xml") continue;
      // Needs the root tag to end in main"> as built; the five characters up to the quote are
      // skipped, so the attribute lands just before the closing bracket.
      const std::size_t open = member.content.find("main\">");
      member.content.insert(open + 5, " uniqueCount=\"" + count + "\"");
    }
    const auto result = extract(folder, "counts.xlsx", members);
    ASSERT_TRUE(result) << count << ": " << message(result);
    EXPECT_EQ(result->text, "[sheet=S]\nA1=one\nB1=three\n") << count;
  }
}

TEST(WorkbookExtraction, XlsxCellsOutOfOrderAndRepeatedAreSortedAndMerged) {
  file_io::ScratchFolder folder;
  // A1 comes three times: value 1, then formula B1 without a value, then value 9. The last value
  // wins and the formula from the middle one is kept, while rows and columns are put back in
  // order.
  const std::string cells =
      "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row><row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c>"
      "<c r=\"A1\"><f>B1</f></c><c r=\"A1\"><v>9</v></c></row>";
  const auto result = extract(folder, "b.xlsx", xlsx_members({{"S", cells}}));
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->text, "[sheet=S]\nA1=9\nA1:=B1\nB1=2\nA2=3\n");
}

TEST(WorkbookExtraction, XlsxHiddenSheetsChartSheetsAnd1904) {
  file_io::ScratchFolder folder;
  const std::string date = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>";
  // A chart sheet has no cells and gives just its heading, and veryHidden counts as hidden. The
  // note names hidden sheets in workbook order.
  const std::vector<TestSheet> sheets{{"Plan", date, "hidden"}, {"Chart1", "", "", true}, {"Old", "", "veryHidden"},
                                      {"Costs", "", "hidden"}};
  // In the 1904 date system serial 0 is 1904-01-01, so the stored 1 reads as 1904-01-02.
  const auto result = extract(folder, "budget.xlsx", xlsx_members(sheets, {}, STYLES, true));
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->text, "[sheet=Plan]\nA1=1904-01-02\n\n[sheet=Chart1]\n\n[sheet=Old]\n\n[sheet=Costs]\n");
  EXPECT_EQ(result->notes, (std::vector<std::string>{NOTE, "3 sheets are hidden in budget.xlsx (Plan, Old, Costs) and "
                                                           "are compared like the visible sheets"}));
  // A single hidden sheet gets the singular wording, with its name in the sentence instead of a
  // list.
  const auto one = extract(folder, "one.xltx", xlsx_members({{"A", ""}, {"B", "", "hidden"}}));
  ASSERT_TRUE(one) << message(one);
  EXPECT_EQ(one->format, "XLTX");
  EXPECT_EQ(one->notes.back(), "Sheet B is hidden in one.xltx and is compared like the visible sheets");
  // A workbook without sheets is a success with empty text, and it still gets the stored-values
  // note.
  const auto none = extract(folder, "none.xlsx", xlsx_members({}));
  ASSERT_TRUE(none) << message(none);
  EXPECT_EQ(none->text, "");
  EXPECT_EQ(none->notes, std::vector<std::string>{NOTE});
}

TEST(WorkbookExtraction, OdsValuesRepeatsAndFormulas) {
  file_io::ScratchFolder folder;
  const std::string tables =
      "<table:table table:name=\"First\"><table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1.5</text:p>"
      "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"3\"/>b</text:p>"
      "<text:p>second</text:p></table:table-cell><table:table-cell table:formula=\"of:=SUM([.A1:.A3];2)\" "
      "office:value-type=\"float\" office:value=\"3\"/></table:table-cell-missing-is-fine></table:table-row>"
      "</table:table>";
  // The row above closes an element that never opened.
  const auto damaged = extract(folder, "bad.ods", ods_members(tables));
  EXPECT_EQ(message(damaged), "Spreadsheet could not be read: its XML is cut short or malformed");

  // Repeats move the addresses: the first row stands for rows 1 and 2, the empty one for the next
  // 1,048,570, so the last row is 1048573. The repeated first cell fills A and B, the empty cell
  // takes C, and the text lands in D.
  const std::string good =
      "<table:table table:name=\"First\" table:style-name=\"ta2\"><table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell office:value-type=\"float\" office:value=\"1.5\" table:number-columns-repeated=\"2\">"
      "<text:p>1.5</text:p></table:table-cell><table:table-cell/><table:table-cell office:value-type=\"string\">"
      "<text:p>a<text:s text:c=\"3\"/>b</text:p><text:p>second</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell table:number-columns-repeated=\"9\"/>"
      "</table:table-row><table:table-row><table:table-cell table:formula=\"of:=SUM([.A1:.A3];2)\" "
      "office:value-type=\"float\" office:value=\"3\"/><table:table-cell office:value-type=\"date\" "
      "office:date-value=\"2024-03-15T10:00:00\"/><table:table-cell office:value-type=\"time\" "
      "office:time-value=\"PT12H30M00S\"/><table:table-cell office:value-type=\"boolean\" "
      "office:boolean-value=\"false\"/><table:table-cell office:value-type=\"string\"><text:p>12</text:p>"
      "<office:annotation><text:p>a note</text:p></office:annotation></table:table-cell></table:table-row>"
      "</table:table><table:table table:name=\"Second\"/>";
  // Hiding is not marked on the table itself: its style name leads to this style, whose
  // display="false" hides sheet First.
  const std::string styles =
      "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/>"
      "</style:style>";
  const auto result = extract(folder, "sheet.ots", ods_members(good, styles));
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->format, "OTS");
  // text:s with a count of 3 gives three spaces, and a second paragraph is joined by an escaped
  // line break. The formula loses its of: prefix, brackets and dots, and its semicolon becomes a
  // comma. The annotation gets a line of its own and must not leak into E's value '12.
  EXPECT_EQ(result->text,
            "[sheet=First]\nA1=1.5\nB1=1.5\nD1=a   b\\nsecond\nA2=1.5\nB2=1.5\nD2=a   b\\nsecond\n"
            "A1048573=3\nA1048573:=SUM(A1:A3,2)\nB1048573=2024-03-15T10:00:00\nC1048573=12:30:00\n"
            "D1048573=false\nE1048573='12\nE1048573#=a note\n\n[sheet=Second]\n");
  EXPECT_EQ(result->notes.back(), "Sheet First is hidden in sheet.ots and is compared like the visible sheets");
}

TEST(WorkbookExtraction, XlsbValuesThenFormulas) {
  using workbook::biff12;
  using workbook::le_bytes;
  using workbook::wide;
  file_io::ScratchFolder folder;
  // The head shared by the cell records: the column counted from 0 in four bytes, then four bytes
  // left at zero. The row is not in it; the last row record (type 0) before the cell sets it.
  const auto cell = [](std::uint32_t column) { return le_bytes(column, 4) + le_bytes(0, 4); };
  // A1 = 7 (RK), B1 = 2.5, C1 = shared string 0, D1 = true, E1 = #N/A, F1 = "12" as text
  std::string rows = biff12(0, le_bytes(0, 4)) + biff12(2, cell(0) + le_bytes(7 << 2 | 2, 4)) +
                     biff12(5, cell(1) + le_bytes(0x4004000000000000ULL, 8)) + biff12(7, cell(2) + le_bytes(0, 4)) +
                     biff12(4, cell(3) + "\x01") + biff12(3, cell(4) + "\x2A") + biff12(6, cell(5) + wide("12"));
  // A2 = A1+1 with its value 8; B2:B3 share B2's formula A2*2; C2 an unreadable formula keeps its value
  const std::string a1_plus_1 = std::string("\x24") + le_bytes(0, 4) + le_bytes(0xC000, 2) + "\x1E" + le_bytes(1, 2) + "\x03";
  // A formula that only points at a shared one, by the row where that one starts. Rows count from
  // 0, so the 1 means row 2.
  const std::string exp = "\x01" + le_bytes(1, 4);
  // The column field's low 14 bits are all ones, which is -1 as an offset, and the row offset is
  // 0. The formula thus means "the cell to my left times 2": A2*2 in B2 and A3*2 in B3.
  const std::string shared = std::string("\x2C") + le_bytes(0, 4) + le_bytes(0xC000 | 0x3FFF, 2) + "\x1E" + le_bytes(2, 2) + "\x05";
  // The shared formula's record (428) follows the first cell that uses it and gives its range as
  // first row, last row, first column, last column. B3 comes in a later row and must still find
  // it. C2's one-byte formula cannot be read, so it costs only the formula line, not the value 2
  // or the sheet.
  rows += biff12(0, le_bytes(1, 4)) +
          biff12(9, cell(0) + le_bytes(0x4020000000000000ULL, 8) + le_bytes(0, 2) + le_bytes(a1_plus_1.size(), 4) + a1_plus_1 + le_bytes(0, 4)) +
          biff12(9, cell(1) + le_bytes(0, 8) + le_bytes(0, 2) + le_bytes(exp.size(), 4) + exp + le_bytes(0, 4)) +
          biff12(428, le_bytes(1, 4) + le_bytes(2, 4) + le_bytes(1, 4) + le_bytes(1, 4) + le_bytes(shared.size(), 4) + shared + le_bytes(0, 4)) +
          biff12(9, cell(2) + le_bytes(0x4000000000000000ULL, 8) + le_bytes(0, 2) + le_bytes(1, 4) + "\xFF" + le_bytes(0, 4)) +
          biff12(0, le_bytes(2, 4)) +
          biff12(9, cell(1) + le_bytes(0, 8) + le_bytes(0, 2) + le_bytes(exp.size(), 4) + exp + le_bytes(0, 4));
  const auto result = extract(folder, "b.xlsb", workbook::xlsb_members({{"Data", rows}, {"Hid", ""}}, {"shared"}));
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->text,
            "[sheet=Data]\nA1=7\nB1=2.5\nC1=shared\nD1=true\nE1=#N/A\nF1='12\nA2=8\nA2:=A1+1\nB2=0\nB2:=A2*2\nC2=2\n"
            "B3=0\nB3:=A3*2\n\n[sheet=Hid]\n");
  EXPECT_EQ(result->notes.back(), "Sheet Hid is hidden in b.xlsb and is compared like the visible sheets");
}

TEST(WorkbookExtraction, XlsxCommentsAndLinks) {
  file_io::ScratchFolder folder;
  // Relationship types are matched by these full names, so the rels part below needs the prefix in
  // front of "hyperlink" and "comments".
  constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  auto members = xlsx_members({{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}, {"T", ""}});
  for (auto& member : members) {
    if (member.name == "xl/worksheets/sheet1.xml") {
      // The link elements carry an x: prefix, so they must be found by local name. The first joins
      // an outside target and a location with #, the second has only a location inside the
      // workbook, and D4's has neither and yields nothing.
      member.content = xlsx_worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                                      "<x:hyperlinks xmlns:x=\"s\"><x:hyperlink ref=\"$A$1:$B$2\" r:id=\"rId1\" "
                                      "location=\"Top\"/><x:hyperlink ref=\"C3\" location=\"Summary!A1\"/>"
                                      "<x:hyperlink ref=\"D4\"/></x:hyperlinks>");
    }
  }
  // The comments target is relative to the worksheet's folder, so ../comments1.xml leads to
  // xl/comments1.xml.
  members.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                     "<Relationships><Relationship Id=\"rId1\" Type=\"" + std::string(REL) +
                         "hyperlink\" Target=\"https://example.com/a\" TargetMode=\"External\"/><Relationship "
                         "Id=\"rId2\" Type=\"" + std::string(REL) + "comments\" Target=\"../comments1.xml\"/>"
                         "</Relationships>"});
  // Covers the comment edge cases: an empty author name and an author index out of range (9) both
  // drop the "name: " prefix but keep the text. A comment on the range C1:D4 goes to C1 alone, and
  // one with a malformed reference or only blanks is dropped.
  members.push_back({"xl/comments1.xml",
                     "<comments><authors><author>Ann</author><author/></authors><commentList>"
                     "<comment ref=\"B2\" authorId=\"0\"><text><r><t xml:space=\"preserve\"> Check \n totals </t></r>"
                     "</text></comment><comment ref=\"C1:D4\" authorId=\"1\"><text><t>plain</t></text></comment>"
                     "<comment ref=\"A1\" authorId=\"9\"><text><t>far</t></text></comment>"
                     "<comment ref=\"1A\" authorId=\"0\"><text><t>bad ref</t></text></comment>"
                     "<comment ref=\"E5\" authorId=\"0\"><text><t>  </t></text></comment></commentList></comments>"});
  const auto result = extract(folder, "n.xlsx", members);
  ASSERT_TRUE(result) << message(result);
  // An external target is kept as written, never opened.
  const std::string link = "https://example.com/a#Top";
  // The link on $A$1:$B$2 is repeated on all four cells, including B1 and A2, which have no value.
  // Within a cell the order is value, comment, link, and the blanks around the line break in B2's
  // comment are gone.
  EXPECT_EQ(result->text, "[sheet=S]\nA1=1\nA1#=far\nA1@=" + link + "\nB1@=" + link + "\nC1#=plain\nA2@=" + link +
                              "\nB2#=Ann: Check\\ntotals\nB2@=" + link + "\nC3@=Summary!A1\n\n[sheet=T]\n");
}

TEST(WorkbookExtraction, OdsExtentIsCheckedBeforeReading) {
  file_io::ScratchFolder folder;
  // One short row claims every row of a sheet, so the extent has to come from multiplying the
  // repeats, not from the size of the XML: 17 cells make 17,825,792.
  const auto table = [](int cells) {
    std::string row = "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1048576\">";
    for (int i = 0; i < cells; ++i) row += "<table:table-cell office:value=\"1\"/>";
    return row + "</table:table-row></table:table>";
  };
  // 16 cells over 1,048,576 rows is the limit exactly; the reading then stops at the text limit.
  EXPECT_EQ(message(extract(folder, "16.ods", ods_members(table(16)))), "(read)");
  EXPECT_EQ(message(extract(folder, "17.ods", ods_members(table(17)))),
            "Spreadsheet sheet spans more cells than can be compared safely");
}

TEST(WorkbookExtraction, PackageRefusals) {
  file_io::ScratchFolder folder;
  // The styles part is cut off inside numFmts. Damage in a part that serves the whole workbook is
  // reported with the format and the part's path, not with a sheet name.
  auto members = xlsx_members({{"S", ""}}, {}, "<styleSheet><numFmts>");
  EXPECT_EQ(message(extract(folder, "a.xlsx", members)),
            "XLSX document part xl/styles.xml is damaged: its XML is cut short or malformed");
  // With no road given for worksheet parts, a package that lacks its workbook part is refused,
  // even though its worksheet is there.
  auto no_workbook = xlsx_members({{"S", ""}});
  std::erase_if(no_workbook, [](const zip::TestMember& m) { return m.name == "xl/workbook.xml"; });
  EXPECT_EQ(message(extract(folder, "b.xlsm", no_workbook)),
            "XLSM document part xl/workbook.xml is damaged: it is missing");
  // The c element is never closed. The sheet name is decoded from &quot; to a plain quote first
  // and then escaped for the message.
  auto broken_sheet = xlsx_members({{"Q&quot;1", "<row><c r=\"A1\"><v>1</v></row>"}});
  EXPECT_EQ(message(extract(folder, "c.xlsx", broken_sheet)),
            "Spreadsheet sheet \"Q\\\"1\" could not be read: its XML is cut short or malformed");
  // The workbook part still lists S, so the sheet is known by name and the failure turns up only
  // when its part is opened.
  auto missing_sheet = xlsx_members({{"S", ""}});
  std::erase_if(missing_sheet, [](const zip::TestMember& m) { return m.name.starts_with("xl/worksheets/"); });
  EXPECT_EQ(message(extract(folder, "d.xlsx", missing_sheet)),
            "Spreadsheet sheet \"S\" could not be read: File not found 'xl/worksheets/sheet1.xml'");
  const auto text = folder.write("e.xlsx", "not a zip");
  // Checks only the start of the message, since what follows the colon is the ZIP reader's own
  // wording.
  EXPECT_EQ(message(extract_spreadsheet_cancellable(text, "xlsx", {})).rfind("Spreadsheet is not a valid ZIP container: ", 0),
            0U);
  // 10,001 entries are one too many and 10,000 are accepted. The second archive is no real ODS
  // file, so the check only asks that it is not refused for its count.
  std::vector<zip::TestMember> many;
  for (int i = 0; i < 10'001; ++i) many.push_back({"m" + std::to_string(i), ""});
  EXPECT_EQ(message(extract(folder, "f.ods", many)), "Spreadsheet contains too many entries");
  many.pop_back();
  EXPECT_NE(message(extract(folder, "g.ods", many)), "Spreadsheet contains too many entries");
}

// The archive with the uncompressed size of one member set in its local and central headers.
std::string with_declared_size(std::string bytes, std::string_view name, std::uint32_t size) {
  // A ZIP gives the size twice, in the local header before the data and in the central directory,
  // and both are changed so that they agree. The offsets are those of the size and name fields
  // within each header.
  for (std::uint32_t signature : {0x04034b50U, 0x02014b50U}) {
    std::string marker;
    zip::put_le(marker, signature, 4);
    const std::size_t size_offset = signature == 0x04034b50U ? 22 : 24;
    const std::size_t name_offset = signature == 0x04034b50U ? 30 : 46;
    for (std::size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 4)) {
      // Compares only as many characters as name has, so a member whose name merely begins with it
      // is changed too; the names used here avoid that.
      if (bytes.compare(at + name_offset, name.size(), name) != 0) continue;
      // ZIP numbers are little-endian, so the lowest byte goes first: 100 is written as 64 00 00
      // 00 in hex.
      for (int i = 0; i < 4; ++i) bytes[at + size_offset + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    }
  }
  return bytes;
}

TEST(WorkbookExtraction, DeclaredSizesAreCheckedAndKept) {
  file_io::ScratchFolder folder;
  const std::vector<zip::TestMember> members{{"a.xml", "x"}, {"b.BIN", "y"}, {"c.png", "z"}};
  // Sets all three declared sizes on the same tiny archive. The members really hold one byte each,
  // so a refusal for size can come only from the headers.
  const auto declared = [&](std::uint32_t a, std::uint32_t b, std::uint32_t picture) {
    std::string bytes = with_declared_size(zip_bytes(members), "a.xml", a);
    bytes = with_declared_size(bytes, "b.BIN", b);
    bytes = with_declared_size(bytes, "c.png", picture);
    return message(extract_spreadsheet_cancellable(folder.write("s.ods", bytes), "ods", {}));
  };
  const std::string over = "Spreadsheet cell data unpacks to more than the 512 MB a comparison reads";
  // Two times 268,435,456 is exactly 512 MB and passes, while one byte more does not. The
  // picture's 4 GB are left out of the sum, and b.BIN counts in spite of its upper-case extension.
  // The archive is no real spreadsheet, so the passing case only rules out this one message.
  EXPECT_NE(declared(268'435'456, 268'435'456, 4'000'000'000U), over);
  EXPECT_EQ(declared(268'435'456, 268'435'457, 0), over);
  // One member over the limit by itself is refused as well, not just a sum of several.
  EXPECT_EQ(declared(0, 536'870'913, 0), over);

  // A worksheet part whose header says 100 bytes, inflating to 10 MB.
  auto book = xlsx_members({{"S", ""}});
  for (auto& member : book) {
    if (member.name == "xl/worksheets/sheet1.xml") member.content = xlsx_worksheet(std::string(10'000'000, ' '));
  }
  // The declared 100 bytes slip under the 512 MB sum, so the limit has to hold again while the
  // part is unpacked.
  const auto path = folder.write("big.xlsx", with_declared_size(zip_bytes(book), "xl/worksheets/sheet1.xml", 100));
  EXPECT_EQ(message(extract_spreadsheet_cancellable(path, "xlsx", {})),
            "Spreadsheet entry could not be read: an entry is larger than its declared uncompressed size");
  // The same in a part the package check reads.
  for (auto& member : book) {
    if (member.name == "xl/sharedStrings.xml" || member.name == "xl/workbook.xml") member.deflate = true;
  }
  // The archive is built anew from the members, so the worksheet's header is true again and only
  // the workbook part declares too little.
  const auto checked = folder.write("big2.xlsx", with_declared_size(zip_bytes(book), "xl/workbook.xml", 100));
  EXPECT_EQ(message(extract_spreadsheet_cancellable(checked, "xlsx", {})),
            "Spreadsheet entry could not be read: an entry is larger than its declared uncompressed size");
}

TEST(WorkbookExtraction, CancelledBetweenSheets) {
  file_io::ScratchFolder folder;
  int asked = 0;
  // The first question is answered no and each later one yes, so work has begun when the cancel
  // arrives. The result is then an error, not the text gathered so far.
  const auto result = extract(folder, "c.xlsx", xlsx_members({{"A", ""}, {"B", ""}}), [&] { return ++asked > 1; });
  EXPECT_EQ(message(result), "Comparison canceled");
}

TEST(WorkbookExtraction, PlainSheetErrors) {
  // Both XML wordings come down to one reason. The "Xls error: " prefix is cut off, but a
  // description starting with "Ods error: " stays whole, even with "not found" in it, and an empty
  // one stays empty.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"Xlsx error: Xml error: x", "its XML is cut short or malformed"},
      {"Unexpected end of xml", "its XML is cut short or malformed"},
      {"Cannot detect file format", "its format could not be recognized"},
      {"Worksheet 'Summary' not found", "it is missing"},
      {"Xls error: the file is cut short or damaged", "the file is cut short or damaged"},
      {"Ods error: Worksheet 'Summary' not found", "Ods error: Worksheet 'Summary' not found"},
      {"", ""}};
  for (const auto& [description, reason] : cases) EXPECT_EQ(plain_sheet_error(description), reason);
  EXPECT_EQ(quoted_sheet_name("a\"b\\c\td\x01"), "\"a\\\"b\\\\c\\td\\u{1}\"");
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
