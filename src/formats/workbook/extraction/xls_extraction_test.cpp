/*
 * Builds small BIFF8 workbooks byte by byte, stores them as compound files in a scratch folder and
 * checks what the extraction reports for them. record() frames each piece, workbook_stream() joins
 * the pieces and works out the sheet offsets, and read_xls() writes the file and reads it back.
 * One test covers values, strings and formulas; the other covers files that are too wide, damaged
 * or no workbook at all.
 */
#include <gtest/gtest.h>

#include "formats/archive/compound_file/compound_file.hpp"
#include "formats/archive/compound_file/compound_file_test_support.hpp"
#include "formats/workbook/extraction/checks.hpp"
#include "formats/workbook/extraction/extraction.hpp"
#include "formats/workbook/workbook_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::document::workbook_text {
namespace {

using workbook::le_bytes;

// The length field has 2 bytes and nothing here splits longer data; a caller that wants a break
// adds a 0x003C record itself, as the shared strings below do.
std::string record(std::uint16_t type, std::string_view data) { return le_bytes(type, 2) + le_bytes(data.size(), 2) + std::string(data); }

// Row and column count from 0, so cell(3, 1) is B4. An xf of 15 picks the one date format that
// workbook_stream() writes.
std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf = 0) {
  return le_bytes(row, 2) + le_bytes(column, 2) + le_bytes(xf, 2);
}

std::string short_string(std::string_view text) { return le_bytes(text.size(), 1) + std::string(1, '\0') + std::string(text); }

// A BIFF8 workbook stream: globals with the sheets, then each sheet's records.
std::string workbook_stream(const std::vector<std::pair<std::string, std::string>>& sheets, std::string_view globals) {
  std::string head = record(0x0809, le_bytes(0x0600, 2) + le_bytes(5, 2) + std::string(12, '\0'));
  head += record(0x0042, le_bytes(1200, 2));
  // Only the last of the sixteen formats, index 15, uses number format 14, the built-in short
  // date; cells with the other indexes read as plain numbers.
  for (int i = 0; i < 16; ++i) head += record(0x00E0, le_bytes(0, 2) + le_bytes(i == 15 ? 14 : 0, 2) + std::string(16, '\0'));
  std::string tail = std::string(globals) + record(0x000A, "");
  std::size_t bound_size = 0;
  // The sheet offsets depend on the size of the bound-sheet records, so it is worked out before
  // they are written: 4 header bytes, 6 for offset, visibility and type, 2 for name length and
  // options. A change to that record below must be matched here.
  for (const auto& [name, body] : sheets) bound_size += 4 + 6 + 2 + name.size();
  std::size_t offset = head.size() + bound_size + tail.size();
  std::string bounds;
  std::string bodies;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string body = record(0x0809, le_bytes(0x0600, 2) + le_bytes(0x10, 2) + std::string(12, '\0')) +
                             sheets[i].second + record(0x000A, "");
    bounds += record(0x0085, le_bytes(offset, 4) + le_bytes(i == 1 ? 1 : 0, 1) + le_bytes(0, 1) + short_string(sheets[i].first));
    offset += body.size();
    bodies += body;
  }
  return head + bounds + tail + bodies;
}

std::expected<WorkbookText, errors::AppError> read_xls(const file_io::ScratchFolder& folder, std::string_view name,
                                                       const std::string& stream) {
  const auto path = folder.write(name, compound_file::stream_file_bytes({{"Workbook", stream}}));
  return extract_spreadsheet_cancellable(path, "xls", {});
}

TEST(XlsExtraction, ValuesStringsAndFormulas) {
  file_io::ScratchFolder folder;
  // The shared strings: "plain", and "AB" + "cd" in sixteen-bit characters after a break whose
  // option byte switches the width.
  const std::string sst_head = le_bytes(3, 4) + le_bytes(3, 4) + le_bytes(5, 2) + std::string(1, '\0') + "plain" +
                               le_bytes(4, 2) + std::string(1, '\0') + "AB";
  // Two of the four characters are still owed at the break. The third string, "12", follows with
  // its own length and option byte.
  const std::string sst_more = std::string(1, '\x01') + le_bytes('c', 2) + le_bytes('d', 2) + le_bytes(2, 2) +
                               std::string(1, '\0') + "12";
  const std::string globals = record(0x00FC, sst_head) + record(0x003C, sst_more);
  const std::string a1_plus_1 = std::string("\x24") + le_bytes(0, 2) + le_bytes(0xC000, 2) + "\x1E" + le_bytes(1, 2) + "\x03";
  const std::string exp = "\x01" + le_bytes(2, 2) + le_bytes(1, 2);
  // Offsets from the cell that uses the formula: row 0 and column 0xFF, which is -1 in eight bits.
  // In B3 this gives A3, in B5 it gives A5.
  const std::string shared = std::string("\x2C") + le_bytes(0, 2) + le_bytes(0xC000 | 0xFF, 2) + "\x1E" + le_bytes(2, 2) + "\x05";
  const auto formula = [](std::uint16_t row, std::uint16_t column, std::string result, std::string_view tokens) {
    return record(0x0006, cell(row, column) + result + le_bytes(0, 2) + le_bytes(0, 4) + le_bytes(tokens.size(), 2) +
                              std::string(tokens));
  };
  // In the compact numbers a set bit 1 means an integer in the upper 30 bits, so 45366 << 2 | 2
  // holds 45366, the date 2024-03-15. B2's result ends in FF FF, which marks a string kept in the
  // record right after it. The shared formula likewise follows the first cell that uses it.
  std::string sheet = record(0x0203, cell(0, 0) + le_bytes(0x4004000000000000ULL, 8)) +   // A1 2.5
                      record(0x027E, cell(0, 1, 15) + le_bytes(45366 << 2 | 2, 4)) +       // B1 a date
                      record(0x00FD, cell(0, 2) + le_bytes(1, 4)) +                        // C1 "ABcd"
                      record(0x00FD, cell(0, 3) + le_bytes(2, 4)) +                        // D1 "12" as text
                      record(0x0205, cell(0, 4) + std::string("\x01\x00", 2)) +                           // E1 true
                      record(0x0205, cell(0, 5) + "\x07\x01") +                           // F1 #DIV/0!
                      record(0x00BD, le_bytes(3, 2) + le_bytes(1, 2) + le_bytes(0, 2) + le_bytes(4 << 2 | 2, 4) +
                                         le_bytes(0, 2) + le_bytes(5 << 2 | 2, 4) + le_bytes(2, 2)) +  // B4:C4
                      formula(1, 0, le_bytes(0x4008000000000000ULL, 8), a1_plus_1) +   // A2 =A1+1 (3)
                      formula(1, 1, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8), std::string("\x17\x02\x00hi", 5)) +
                      record(0x0207, le_bytes(2, 2) + std::string(1, '\0') + "hi") +  // B2 ="hi"
                      formula(2, 1, le_bytes(0, 8), exp) +
                      record(0x04BC, le_bytes(2, 2) + le_bytes(4, 2) + "\x01\x01" + std::string(1, '\0') +
                                         std::string(1, '\x02') + le_bytes(shared.size(), 2) + shared) +
                      formula(4, 1, le_bytes(0, 8), exp);  // B3 and B5 share A?*2
  const auto result = read_xls(folder, "book.xls", workbook_stream({{"Data", sheet}, {"Hidden", ""}}, globals));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->format, "XLS");
  // Text that would read as a number carries an apostrophe, as D1 does, and a formula follows its
  // cell's value on a line of its own with ":=".
  EXPECT_EQ(result->text,
            "[sheet=Data]\nA1=2.5\nB1=2024-03-15\nC1=ABcd\nD1='12\nE1=true\nF1=#DIV/0!\nA2=3\nA2:=A1+1\nB2=hi\n"
            "B2:=\"hi\"\nB3=0\nB3:=A3*2\nB4=4\nC4=5\nB5=0\nB5:=A5*2\n\n[sheet=Hidden]\n");
  EXPECT_EQ(result->notes.back(), "Sheet Hidden is hidden in book.xls and is compared like the visible sheets");
}

TEST(XlsExtraction, PreOpenChecks) {
  file_io::ScratchFolder folder;
  const auto corners = [](std::uint16_t row, std::uint16_t column) {
    return record(0x0203, cell(0, 0) + le_bytes(0, 8)) + record(0x0203, cell(row, column) + le_bytes(0, 8));
  };
  // Row 65535 and column 255, counted from 0, are the last cell of an XLS sheet, IV65536; column
  // 256 below is the first one outside.
  EXPECT_TRUE(read_xls(folder, "full.xls", workbook_stream({{"S", corners(65'535, 255)}}, "")));
  const auto wide = read_xls(folder, "wide.xls", workbook_stream({{"S", corners(65'535, 256)}}, ""));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "Spreadsheet names cells beyond the rows and columns an XLS sheet can hold");

  // The signature is right, so the file fails as a damaged compound file and not as an unknown
  // format, unlike the HTML page at the end.
  const auto damaged = folder.write("d.xls", std::string(compound_file::signature) + std::string(100, 'x'));
  const auto refused = extract_spreadsheet_cancellable(damaged, "xls", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Spreadsheet is not a readable compound-file workbook");

  // The allocation table sends the directory's chain back to itself: the file does not open.
  std::string looping = compound_file::stream_file_bytes({{"Workbook", workbook_stream({{"S", corners(1, 1)}}, "")}});
  // The table starts right after the 512-byte header and has 4-byte entries; entry 1 set to 1
  // makes sector 1 its own successor.
  compound_file::put_cfb_le(looping, 512 + 4 * 1, 1, 4);
  const auto loop = extract_spreadsheet_cancellable(folder.write("loop.xls", looping), "xls", {});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message(), "Spreadsheet is not a readable compound-file workbook");
  // The file opens, but the chain of the mini stream that holds the workbook comes back to itself:
  // read on, the same bytes would come again and again. That is damage, not an empty workbook.
  std::string looping_stream = compound_file::stream_file_bytes({{"Workbook", workbook_stream({{"S", corners(1, 1)}}, "")}});
  compound_file::put_cfb_le(looping_stream, 512 + 4 * 3, 3, 4);
  const auto stream_loop = extract_spreadsheet_cancellable(folder.write("stream-loop.xls", looping_stream), "xls", {});
  ASSERT_FALSE(stream_loop);
  EXPECT_EQ(stream_loop.error().message(), "Spreadsheet could not be read: the file is cut short or damaged");

  const auto page = folder.write("page.xls", "<html>not a workbook</html>");
  const auto text = extract_spreadsheet_cancellable(page, "xls", {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "Spreadsheet could not be read: its format could not be recognized");
}

}  // namespace
}  // namespace quorvel::comparison::document::workbook_text
