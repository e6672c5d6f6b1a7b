/*
 * Builds small xlsx, ods and xlsb packages in memory as lists of zip members, so that tests can
 * state just the cells, strings or records they care about. The xlsx and xlsb builders grow the
 * workbook part and its relationships side by side while looping over the sheets, which is why
 * those two parts join the list last. The binary side is layered: little-endian bytes make up
 * counted wide strings, these make up record data, and a record wrapper adds the type and size in
 * front. Texts go into the XML as given, so a caller has to escape markup characters itself.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/archive/zip/zip_test_support.hpp"

namespace quorvel::comparison::workbook {

// One sheet of a test xlsx: its sheetData (or the whole part for a chart sheet).
struct TestSheet {
  std::string name;
  std::string cells;  // the rows inside <sheetData>
  std::string state;  // "", "hidden" or "veryHidden"
  // When set, the part is a bare <chartsheet/> and `cells` is not used.
  bool chart = false;
};

// `after` lands between </sheetData> and </worksheet>, the place for elements that follow the
// rows.
inline std::string xlsx_worksheet(std::string_view rows, std::string_view after = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>" +
         std::string(rows) + "</sheetData>" + std::string(after) + "</worksheet>";
}

// The members of an xlsx package: content types, relationships, workbook, sheets, and the shared
// strings and styles when given.
inline std::vector<zip::TestMember> xlsx_members(const std::vector<TestSheet>& sheets,
                                                 const std::vector<std::string>& shared_strings = {},
                                                 std::string_view styles = {}, bool date1904 = false) {
  constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<zip::TestMember> members;
  members.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "content-types\"></Types>"});
  members.push_back({"_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                         std::string(REL) + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
  std::string workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                         "2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (date1904) workbook += "<workbookPr date1904=\"1\"/>";
  workbook += "<sheets>";
  std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Sheet ids start at rId10, which keeps them clear of rId2 (shared strings) and rId3 (styles):
    // the first sheet is rId10 with part sheet1.xml, the second rId11 with sheet2.xml. The same id
    // has to stand in the workbook and in the relationships, since it is the link from a sheet's
    // name to its part.
    const std::string id = "rId" + std::to_string(i + 10);
    const std::string number = std::to_string(i + 1);
    workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + number + "\"";
    // A visible sheet carries no state attribute at all, rather than an empty one.
    if (!sheets[i].state.empty()) workbook += " state=\"" + sheets[i].state + "\"";
    workbook += " r:id=\"" + id + "\"/>";
    if (sheets[i].chart) {
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(REL) + "chartsheet\" Target=\"chartsheets/sheet" +
              number + ".xml\"/>";
      members.push_back({"xl/chartsheets/sheet" + number + ".xml", "<chartsheet/>"});
    } else {
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(REL) + "worksheet\" Target=\"worksheets/sheet" +
              number + ".xml\"/>";
      members.push_back({"xl/worksheets/sheet" + number + ".xml", xlsx_worksheet(sheets[i].cells), true});
    }
  }
  workbook += "</sheets></workbook>";
  // Without strings neither the part nor its relationship is written, so a test can cover a
  // package that lacks them.
  if (!shared_strings.empty()) {
    std::string strings = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // xml:space="preserve" keeps leading and trailing blanks of a test string significant.
    for (const std::string& s : shared_strings) strings += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
    strings += "</sst>";
    members.push_back({"xl/sharedStrings.xml", strings});
    rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(REL) + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (!styles.empty()) {
    members.push_back({"xl/styles.xml", std::string(styles)});
    rels += "<Relationship Id=\"rId3\" Type=\"" + std::string(REL) + "styles\" Target=\"styles.xml\"/>";
  }
  rels += "</Relationships>";
  members.push_back({"xl/workbook.xml", workbook});
  members.push_back({"xl/_rels/workbook.xml.rels", rels});
  return members;
}

// An ods package around the tables (the table elements, written whole) and automatic styles.
inline std::vector<zip::TestMember> ods_members(std::string_view tables, std::string_view automatic_styles = {}) {
  std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:automatic-styles>" +
      std::string(automatic_styles) + "</office:automatic-styles><office:body><office:spreadsheet>" +
      std::string(tables) + "</office:spreadsheet></office:body></office:document-content>";
  // The mimetype member comes first, where the OpenDocument package format wants it.
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content, true}};
}

// Little-endian bytes, for the binary formats' records.
inline std::string le_bytes(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// A 4-byte character count, then each character as one UTF-16 unit: "A" becomes 01 00 00 00 41 00.
// Each input byte turns into a unit of its own, so the text has to be ASCII.
inline std::string wide(std::string_view ascii) {
  std::string out = le_bytes(ascii.size(), 4);
  for (char c : ascii) out += le_bytes(static_cast<unsigned char>(c), 2);
  return out;
}

// One BIFF12 record: type and size as base-128 numbers, then the data.
inline std::string biff12(std::uint32_t type, std::string_view data) {
  std::string out;
  // Seven bits a byte, lowest first, with the top bit set while more follow: type 156 is written
  // as 9C 01. The do-while makes zero come out as one 00 byte, which an empty record needs for its
  // size.
  auto varint = [&](std::uint32_t value) {
    do {
      const auto byte = static_cast<char>(value & 0x7F);
      value >>= 7;
      out.push_back(static_cast<char>(byte | (value ? 0x80 : 0)));
    } while (value);
  };
  varint(type);
  varint(static_cast<std::uint32_t>(data.size()));
  out += data;
  return out;
}

// An xlsb package: sheets given as their sheet part's records, shared strings as texts.
inline std::vector<zip::TestMember> xlsb_members(const std::vector<std::pair<std::string, std::string>>& sheets,
                                                 const std::vector<std::string>& shared_strings = {}) {
  constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string workbook;
  std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";
  std::vector<zip::TestMember> members;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 10);
    // A sheet's entry: state, sheet id, relationship id, name. The second sheet (i == 1) gets
    // state 1 and so is hidden in each package that has two or more; the others get state 0.
    workbook += biff12(156, le_bytes(i == 1 ? 1 : 0, 4) + le_bytes(i + 1, 4) + wide(id) + wide(sheets[i].first));
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(REL) + "worksheet\" Target=\"worksheets/sheet" +
            std::to_string(i + 1) + ".bin\"/>";
    members.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".bin", sheets[i].second, true});
  }
  if (!shared_strings.empty()) {
    std::string strings;
    // Each string is a zero flags byte, meaning plain text with nothing after it, followed by the
    // counted characters.
    for (const std::string& text : shared_strings) strings += biff12(19, std::string(1, '\0') + wide(text));
    members.push_back({"xl/sharedStrings.bin", strings});
    rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(REL) + "sharedStrings\" Target=\"sharedStrings.bin\"/>";
  }
  rels += "</Relationships>";
  members.push_back({"xl/workbook.bin", workbook});
  members.push_back({"xl/_rels/workbook.bin.rels", rels});
  return members;
}

}  // namespace quorvel::comparison::workbook
