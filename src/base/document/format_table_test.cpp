/*
 * Checks the format table from two sides. Some tests walk the rows and confirm that each lookup
 * leads back to the row it started from, that names and extensions are unique and that their
 * totals are as expected. Others write out the expected labels and the rows of each layout,
 * package and reader by hand, so a change to the table has to be repeated here on purpose.
 */
#include "base/document/format_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "base/document/formats.hpp"

namespace quorvel::comparison::document {
namespace {

// Splits the list by itself instead of going through the lookup, so the tests have a separate
// reading of the rows to compare with.
std::vector<std::string_view> extensions_of(const DocumentFormatRow& row) {
  std::vector<std::string_view> out;
  std::string_view rest = row.extensions;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    out.push_back(rest.substr(0, blank));
    // After the last word the rest is set to empty, which ends the loop; "doc dot" gives "doc",
    // then "dot", then stops.
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return out;
}

// The names of the rows that pass, in table order, blank-separated.
std::string names_where(const std::function<bool(const DocumentFormatRow&)>& pass) {
  // Joining the names into one text lets a single comparison check both which rows pass and their
  // order, and a failure prints the whole list.
  std::string out;
  for (const DocumentFormatRow& row : document_format_rows()) {
    if (!pass(row)) continue;
    if (!out.empty()) out += ' ';
    out += row.name;
  }
  return out;
}

TEST(DocumentFormatTable, OneRowPerFormatAndExtension) {
  std::set<std::string_view> names;
  std::set<std::string_view> extensions;
  std::size_t index = 0;
  for (const DocumentFormatRow& row : document_format_rows()) {
    // The index goes up inside the expectation, once for each row.
    EXPECT_EQ(static_cast<std::size_t>(row.format), index++) << row.name;
    // Comparing addresses shows that the lookup returns the table's own row and not an equal one.
    EXPECT_EQ(&document_format_row(row.format), &row) << row.name;
    EXPECT_EQ(format_name(row.format), row.name);
    // The insert reports false for a value already in the set, so a repeated name fails at the row
    // that repeats it.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    const auto own = extensions_of(row);
    // This has to stop the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(own.empty()) << row.name;
    EXPECT_EQ(own.front(), row.name);
    for (const std::string_view extension : own) EXPECT_TRUE(extensions.insert(extension).second) << extension;
    EXPECT_EQ(find_document_format(row.name), &row);
  }
  EXPECT_EQ(names.size(), 14u);
  // The totals catch an added or dropped extension that the checks for each row would let through;
  // a new one means raising this number.
  EXPECT_EQ(extensions.size(), 30u);
}

TEST(DocumentFormatTable, EachExtensionFoldsIntoItsRow) {
  for (const DocumentFormatRow& row : document_format_rows()) {
    for (const std::string_view extension : extensions_of(row)) {
      EXPECT_EQ(document_format_of_extension(extension), &row) << extension;
      // Goes through the string helper as well, which should fold each variant to its row's name:
      // "potx" becomes "pptx".
      EXPECT_EQ(document_format(extension), row.name) << extension;
    }
  }
  // These must miss both lookups: the empty text, upper case, a presentation extension the table
  // does not list, and "docx docm", which is part of a row's list but not one word of it.
  for (const std::string_view other : {"", "DOCX", "pps", "txt", "docx docm", "ole", "text"}) {
    EXPECT_EQ(document_format_of_extension(other), nullptr) << other;
    EXPECT_EQ(find_document_format(other), nullptr) << other;
  }
  // Extensions fold; names do not.
  EXPECT_EQ(find_document_format("dotm"), nullptr);
  // The same text that finds no name just above does fold as an extension.
  EXPECT_EQ(document_format_of_extension("dotm"), &document_format_row(DocumentFormat::Docx));
}

TEST(DocumentFormatTable, Labels) {
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"docx", "a Word document"},
      {"odt", "an OpenDocument text"},
      {"pptx", "a PowerPoint presentation"},
      {"odp", "an OpenDocument presentation"},
      {"xlsx", "an Excel workbook"},
      {"xlsm", "an Excel workbook"},
      {"xlam", "an Excel workbook"},
      {"xlsb", "an Excel workbook"},
      {"xls", "an Excel workbook"},
      {"ods", "an OpenDocument spreadsheet"},
      {"numbers", "a Numbers spreadsheet"},
      {"pdf", "a PDF"},
      {"doc", "a Word 97-2003 document"},
      {"rtf", "an RTF document"},
  };
  // The helper looks names up without folding, so the list holds canonical names only.
  for (const auto& [name, label] : labels) EXPECT_EQ(document_format_name(name), label) << name;
  // A name without a row gets the fallback label.
  EXPECT_EQ(document_format_name("encrypted"), "an older Microsoft Office file");
}

TEST(DocumentFormatTable, KindsOfEachRow) {
  // The outer call returns a predicate that captures its argument by value, because the parameter
  // is gone by the time the predicate runs. The package and reader helpers work the same way.
  const auto layout = [](ProseLayout l) { return [l](const DocumentFormatRow& row) { return row.layout == l; }; };
  EXPECT_EQ(names_where(layout(ProseLayout::WordProcessing)), "docx odt rtf");
  EXPECT_EQ(names_where(layout(ProseLayout::Presentation)), "pptx odp");
  // The expected texts follow table order, so moving rows breaks them even when the set of formats
  // stays the same.
  EXPECT_EQ(names_where(layout(ProseLayout::Spreadsheet)), "xlsx xlsm xlam xlsb xls ods numbers");
  EXPECT_EQ(names_where(layout(ProseLayout::Pages)), "pdf");
  EXPECT_EQ(names_where(layout(ProseLayout::Other)), "doc");

  const auto package = [](Package p) { return [p](const DocumentFormatRow& row) { return row.package == p; }; };
  EXPECT_EQ(names_where(package(Package::OfficeOpenXml)), "docx pptx xlsx xlsm xlam xlsb");
  EXPECT_EQ(names_where(package(Package::OpenDocument)), "odt odp ods");
  EXPECT_EQ(names_where(package(Package::IWork)), "numbers");
  // Having no package does not settle the compound file flag: xls and doc have it set, pdf and rtf
  // do not.
  EXPECT_EQ(names_where(package(Package::None)), "xls pdf doc rtf");
  EXPECT_EQ(names_where([](const DocumentFormatRow& row) { return row.compound_file; }),
            "docx pptx xlsx xlsm xlam xlsb xls doc");

  const auto reader = [](TextReader r) { return [r](const DocumentFormatRow& row) { return row.reader == r; }; };
  EXPECT_EQ(names_where(reader(TextReader::OfficeText)), "docx odt pptx odp");
  // The reader and the layout are separate columns. The spreadsheet rows match the workbook
  // reader's exactly, while the word processing rows are split between two readers, with rtf
  // having its own.
  EXPECT_EQ(names_where(reader(TextReader::WorkbookSheets)), "xlsx xlsm xlam xlsb xls ods numbers");
  EXPECT_EQ(names_where(reader(TextReader::Pdf)), "pdf");
  EXPECT_EQ(names_where(reader(TextReader::Word97)), "doc");
  EXPECT_EQ(names_where(reader(TextReader::Rtf)), "rtf");
}

}  // namespace
}  // namespace quorvel::comparison::document
