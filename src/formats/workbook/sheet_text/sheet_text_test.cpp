/*
 * Checks that the line form reads back what was written and that its shortcuts agree with the
 * slower readings. Escaping, cell lines, references and column names are tested against fixed
 * expectations. The last two tests instead run a fast reader and a general one over the same lines
 * and compare them, so a change to one reader alone shows up there. The tests share no state.
 */
#include "formats/workbook/sheet_text/sheet_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::comparison::document::sheet_text {
namespace {

TEST(SheetText, EscapedTextReadsBackUnchanged) {
  for (std::string_view text : {"a\tb", "a\nb", "C:\\temp", "\\t", "x\r\n", "", "plain = text # @"}) {
    std::string line = "A1=";
    // Builds the line as a writer would, an unescaped key followed by an escaped payload, and then
    // parses it whole.
    append_escaped_spreadsheet_text(line, text);
    // A raw line feed would split the cell into two lines for any reader that works line by line.
    EXPECT_EQ(line.find('\n'), std::string::npos) << text;
    const auto parsed = parse_spreadsheet_line(line);
    ASSERT_TRUE(parsed && std::holds_alternative<ValueLine>(*parsed)) << text;
    EXPECT_EQ(std::get<ValueLine>(*parsed).value, text);
  }
  std::string escaped;
  // Text that already looks like an escape must have its backslash doubled, or it would read back
  // as a tab.
  append_escaped_spreadsheet_text(escaped, "\\t");
  EXPECT_EQ(escaped, "\\\\t");
}

TEST(SheetText, BackslashesThatAreNoEscapeStay) {
  EXPECT_EQ(unescape_spreadsheet_text("a\\qb"), "a\\qb");
  EXPECT_EQ(unescape_spreadsheet_text("end\\"), "end\\");
  // The escaped backslash is used up as a pair, so the "n" after it is a plain letter and no line
  // feed.
  EXPECT_EQ(unescape_spreadsheet_text("\\\\n"), "\\n");
}

TEST(SheetText, HeaderLines) {
  // An empty name is valid, but the closing bracket is required. The last case shows that names
  // are unescaped and may hold a "=".
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases{
      {"[sheet=]", ""},        {"[sheet=", std::nullopt},       {"[sheet=Data", std::nullopt},
      {"[sheet=a]b]", "a]b"},  {"[sheet=Budget 2024]", "Budget 2024"}, {"[sheet=x\\ty=1]", "x\ty=1"}};
  for (const auto& [line, name] : cases) {
    const auto parsed = parse_spreadsheet_line(line);
    if (!name) {
      // Accepts either no result or a line of another kind; what matters is that no sheet begins
      // here.
      EXPECT_FALSE(parsed && std::holds_alternative<SheetLine>(*parsed)) << line;
      continue;
    }
    ASSERT_TRUE(parsed && std::holds_alternative<SheetLine>(*parsed)) << line;
    EXPECT_EQ(std::get<SheetLine>(*parsed).name, *name);
  }
}

TEST(SheetText, CellLines) {
  auto value = parse_spreadsheet_line("A1=x=y");
  ASSERT_TRUE(value && std::holds_alternative<ValueLine>(*value));
  EXPECT_EQ(std::get<ValueLine>(*value).value, "x=y");
  EXPECT_EQ(std::get<ValueLine>(*value).row, 1U);

  auto padded = parse_spreadsheet_line("A01=x");
  ASSERT_TRUE(padded && std::holds_alternative<ValueLine>(*padded));
  // The reference keeps its spelling with the leading zero while the row is read as 1, so equal
  // cells can have different reference texts.
  EXPECT_EQ(std::get<ValueLine>(*padded).reference, "A01");
  EXPECT_EQ(std::get<ValueLine>(*padded).row, 1U);

  auto formula = parse_spreadsheet_line("A1:=SUM(A1:A2)");
  ASSERT_TRUE(formula && std::holds_alternative<FormulaLine>(*formula));
  EXPECT_EQ(std::get<FormulaLine>(*formula).text, "=SUM(A1:A2)");

  auto comment = parse_spreadsheet_line("AB12#=");
  ASSERT_TRUE(comment && std::holds_alternative<NoteLine>(*comment));
  EXPECT_EQ(std::get<NoteLine>(*comment).text, "");
  EXPECT_EQ(std::get<NoteLine>(*comment).kind, CellNoteKind::Comment);
  // "AB" is 1 * 26 + 2 = 28 counted from 1, so its index is 27.
  EXPECT_EQ(std::get<NoteLine>(*comment).column, 27U);

  auto link = parse_spreadsheet_line("A1@=x");
  ASSERT_TRUE(link && std::holds_alternative<NoteLine>(*link));
  EXPECT_EQ(std::get<NoteLine>(*link).kind, CellNoteKind::Link);

  // Near misses: small letters, row 0, stray spaces, dollar signs, a sheet prefix, an unknown mark
  // and missing keys. "A+1" is refused here although parse_cell_reference accepts it.
  for (std::string_view ignored : {"a1=x", "A0=x", "A1 =x", " A1=x", "1A=x", "$A$1=x", "A+1=x", "Sheet1!A1=x",
                                   "A1", "", "=x", "A1;=x", ":=x"}) {
    EXPECT_FALSE(parse_spreadsheet_line(ignored)) << ignored;
  }
}

TEST(SheetText, References) {
  // This reading is the lenient one: small letters, one plus sign and leading zeros pass. The
  // largest 64-bit row is accepted and the next number refused, and the long run of Z overflows
  // the column.
  const std::vector<std::pair<std::string_view, std::optional<CellReference>>> cases{
      {"A1", CellReference{1, 0}},      {"z3", CellReference{3, 25}},   {"AA10", CellReference{10, 26}},
      {"A+5", CellReference{5, 0}},     {"A007", CellReference{7, 0}},  {"A", std::nullopt},
      {"1", std::nullopt},              {"A-1", std::nullopt},          {"A1B", std::nullopt},
      {"A+", std::nullopt},             {"A0", std::nullopt},           {"A 1", std::nullopt},
      {"A18446744073709551615", CellReference{18'446'744'073'709'551'615ULL, 0}},
      {"A18446744073709551616", std::nullopt},
      {"ZZZZZZZZZZZZZZ1", std::nullopt}};
  for (const auto& [text, reference] : cases) EXPECT_EQ(parse_cell_reference(text), reference) << text;
}

TEST(SheetText, ColumnNamesAndReferences) {
  // The pairs sit where a name grows or its first letter changes: 25 to 26 goes from "Z" to "AA",
  // and 701 to 702 from "ZZ" to "AAA".
  const std::vector<std::pair<std::uint64_t, std::string_view>> cases{
      {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16'383, "XFD"}};
  for (const auto& [column, name] : cases) {
    std::string out;
    push_column_name(out, column);
    EXPECT_EQ(out, name);
    // Reads the name back with a row attached, which proves that writer and parser are inverse for
    // these columns.
    EXPECT_EQ(parse_cell_reference(out + "1"), (CellReference{1, column}));
  }
  std::string widest;
  push_column_name(widest, UINT64_MAX);
  EXPECT_EQ(widest.size(), 14U);
  EXPECT_FALSE(parse_cell_reference(widest + "1"));  // one past the largest index
  std::string reference;
  // The arguments are column then row, both from 0: column 2 and row 0 give "C1". Swapped, they
  // would give "A3".
  push_cell_reference(reference, 2, 0);
  EXPECT_EQ(reference, "C1");
}

TEST(SheetText, TextMarksRemovedFromValueLinesOnly) {
  // Formula, comment and sheet lines keep their apostrophes, a doubled one loses just the first,
  // and the last line is handled without a line feed at its end.
  EXPECT_EQ(without_text_marks("A1='0012\nA2=''x\nA1:='x\nA1#='x\n[sheet='a]\nB2='last"),
            "A1=0012\nA2='x\nA1:='x\nA1#='x\n[sheet='a]\nB2=last");
  // Blank lines and the final line feed must survive, since the text is rebuilt piece by piece.
  EXPECT_EQ(without_text_marks("\n\nA1=1\n"), "\n\nA1=1\n");
}

TEST(SheetText, ExtensionVocabulary) {
  for (std::string_view extension : {"XLSX", "xltm", "ots", "numbers", "xla", "xlsb", "XLS"}) {
    EXPECT_TRUE(workbook_format(extension)) << extension;
    EXPECT_TRUE(compares_cells(extension)) << extension;
  }
  EXPECT_TRUE(compares_cells("CSV"));
  EXPECT_TRUE(compares_cells("tsv"));
  EXPECT_FALSE(compares_cells("txt"));
  // Delimited text compares by cells but is no workbook format, so the two questions need separate
  // answers.
  EXPECT_FALSE(workbook_format("csv"));

  const std::vector<std::string> none;
  // Templates and add-ins share the dialect of their family. "numbers" is a workbook format
  // without a dialect, and "csv" is no workbook at all.
  const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> dialects{
      {"XLAM", "xlsx"}, {"xlt", "xls"}, {"xlsb", "xlsb"}, {"ots", "ods"}, {"xlsm", "xlsx"},
      {"numbers", std::nullopt}, {"csv", std::nullopt}};
  for (const auto& [extension, dialect] : dialects) EXPECT_EQ(formula_dialect(extension, none), dialect) << extension;
  // The note is placed second to show that the whole list is searched and not just its first
  // entry.
  const std::vector<std::string> bare{"other", std::string(MISSING_WORKBOOK_STRUCTURE_NOTE)};
  EXPECT_FALSE(formula_dialect("xlsx", bare));
}

TEST(SheetText, LineKeysReadAsTheWholeLines) {
  for (std::string_view line : {"[sheet=Data]", "[sheet=]", "[sheet=x", "A1=1", "AB12=", "A1:SUM(B1)", "C3#=note", "D4@=http://x",
                                "a1=lower", "A0=zero", "A=no row", "1=no column", "=x", "A1", "A1x=1", "A1!=1", "ZZZZZZZZZZZZZZZZ1=big",
                                "A1:=", "B2#", "A+1=plus", "",
                                // at the edges of the one-walk reading of the writers' form
                                "ZZZZZZZZZZZZZ1=13 letters", "ZZZZZZZZZZZZZZ1=14 letters", "A9999999999999999999=19 digits",
                                "A18446744073709551615=largest", "A18446744073709551616=over", "A00012=zeros", "A0000=zeros",
                                "A1:x=1", "A1#x=1", "A1@", "B2==x", "B2:==x", "Ab1=mixed", "A1 =space", "A1\t=tab"}) {
    const auto whole = parse_spreadsheet_line(line);
    const auto key = parse_spreadsheet_line_key(line);
    // Both readers must refuse the same lines, which is checked before the fields because the key
    // is dereferenced below.
    ASSERT_EQ(whole.has_value(), key.has_value()) << line;
    if (!whole) continue;
    if (std::holds_alternative<SheetLine>(*whole)) {
      EXPECT_EQ(key->kind, LineKey::Kind::Sheet) << line;
    } else if (const auto* value = std::get_if<ValueLine>(&*whole)) {
      EXPECT_EQ(key->kind, LineKey::Kind::Value) << line;
      // Row and column are compared as a pair, since a value line carries them as separate fields
      // and not as a CellReference.
      EXPECT_EQ(std::pair(key->row, key->column), std::pair(value->row, value->column)) << line;
    } else if (const auto* formula = std::get_if<FormulaLine>(&*whole)) {
      EXPECT_EQ(key->kind, LineKey::Kind::Formula) << line;
      EXPECT_EQ(std::pair(key->row, key->column), std::pair(formula->row, formula->column)) << line;
    } else {
      const auto& note = std::get<NoteLine>(*whole);
      EXPECT_EQ(key->kind, note.kind == CellNoteKind::Comment ? LineKey::Kind::Comment : LineKey::Kind::Link) << line;
      EXPECT_EQ(std::pair(key->row, key->column), std::pair(note.row, note.column)) << line;
    }
  }
}

TEST(SheetText, LeadingWrittenReferencesAreTheGeneralReadingsOfTheirKeys) {
  for (std::string_view line : {"A1=1", "XFD1048576=", "AB12:SUM(A1)", "ZZZZZZZZZZZZZ9999999999999999999=", "A1", "A0=",
                                "a1=", "A=", "1=", "A12345678901234567890=", "ZZZZZZZZZZZZZZ1=", "A1B=", ""}) {
    const auto lead = leading_written_reference(line);
    // Finds the end of the reference independently of the function under test, so that length and
    // value are checked against a second count.
    std::size_t letters = 0;
    while (letters < line.size() && line[letters] >= 'A' && line[letters] <= 'Z') ++letters;
    std::size_t end = letters;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    // The general reading gets the leading letters and digits alone, because parse_cell_reference
    // refuses text that follows them, such as "=1".
    const auto general = letters > 0 && end > letters ? parse_cell_reference(line.substr(0, end)) : std::nullopt;
    if (!lead) {
      // Left to the general reading: no reference, or one longer than the walk reads.
      EXPECT_TRUE(!general || letters > 13 || end - letters > 19) << line;
      continue;
    }
    ASSERT_TRUE(general) << line;
    // The length must stop right after the digits, since parse_spreadsheet_line_key looks for the
    // mark at that position.
    EXPECT_EQ(lead->length, end) << line;
    EXPECT_EQ(lead->reference, *general) << line;
  }
}

}  // namespace
}  // namespace quorvel::comparison::document::sheet_text
