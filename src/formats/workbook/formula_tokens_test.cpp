#include "formats/workbook/formula_tokens.hpp"

#include <gtest/gtest.h>

#include "formats/workbook/number_formats.hpp"
#include "formats/workbook/shared_formula.hpp"

namespace quorvel::comparison::workbook {
namespace {

// Least significant byte first, so le(0x0102, 2) gives 02 01; bytes of the value beyond the count
// are dropped.
std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// A reference token of either format: row, then the column word with its relative bits.
std::string ref(TokenFormat format, std::uint8_t token, std::uint32_t row, std::uint16_t column_word) {
  // The row takes four bytes in Biff12 and two in Biff8, so A1 under token 0x24 is 24 00 00 00 C0
  // in Biff8.
  return std::string(1, static_cast<char>(token)) + le(row, format == TokenFormat::Biff12 ? 4 : 2) + le(column_word, 2);
}

TEST(FormulaTokens, DecompilesInBothFormats) {
  for (TokenFormat format : {TokenFormat::Biff8, TokenFormat::Biff12}) {
    FormulaContext context;
    context.format = format;
    context.row = 4;
    context.column = 2;
    // Index 0 is the one sheet known here, which lets a later case ask for an index without a
    // name.
    context.sheet = [](std::uint32_t ixti) -> std::optional<std::string> {
      if (ixti == 0) return "Q1 data";
      return std::nullopt;
    };
    // A1+1
    EXPECT_EQ(decompile_formula(ref(format, 0x24, 0, 0xC000) + "\x1E" + le(1, 2) + "\x03", context), "A1+1");
    // SUM($B$2) through the one-argument SUM attribute, and a fixed-arity ROUND(2.5,0)
    EXPECT_EQ(decompile_formula(ref(format, 0x44, 1, 0x0001) + std::string("\x19\x10", 2) + le(0, 2), context),
              "SUM($B$2)");
    EXPECT_EQ(decompile_formula("\x1F" + le(0x4004000000000000ULL, 8) + "\x1E" + le(0, 2) + "\x41" + le(27, 2), context),
              "ROUND(2.5,0)");
    // IF(A1>0,"x",-1) by the variable-arity call
    const std::string literal = format == TokenFormat::Biff12 ? "\x17" + le(1, 2) + le('x', 2)
                                                              : std::string("\x17\x01\x00x", 4);
    // Operands come before their operator, and 0x42 carries its own argument count, here 3. The
    // string literal differs by format: Biff12 has a two-byte length and two-byte characters,
    // Biff8 a one-byte length, a zero byte and one-byte characters.
    EXPECT_EQ(decompile_formula(ref(format, 0x24, 0, 0xC000) + "\x1E" + le(0, 2) + "\x0D" + literal + "\x1E" +
                                    le(1, 2) + "\x13" + "\x42\x03" + le(1, 2),
                                context),
              "IF(A1>0,\"x\",-1)");
    // 'Q1 data'!A1 and a sheet the workbook does not list
    EXPECT_EQ(decompile_formula("\x3A" + le(0, 2) + ref(format, 0, 0, 0xC000).substr(1), context), "'Q1 data'!A1");
    EXPECT_EQ(decompile_formula("\x3A" + le(7, 2) + ref(format, 0, 0, 0xC000).substr(1), context), "#REF!A1");
    // A relative reference of a shared formula: one row up and one column left of the cell
    const std::uint32_t up = format == TokenFormat::Biff12 ? 0xFFFFFFFF : 0xFFFF;
    // The offset -1 fills the low 14 bits in Biff12 but the low 8 in Biff8, with the top two bits
    // marking row and column as relative. From row 4, column 2, counted from zero, it reaches row
    // 3, column 1, which is B4.
    const std::uint16_t left = format == TokenFormat::Biff12 ? 0xC000 | 0x3FFF : 0xC000 | 0xFF;
    EXPECT_EQ(decompile_formula(ref(format, 0x2C, up, left), context), "B4");
    // Cut short, an operator without operands, an unknown function, two values left
    for (const std::string& bad : {std::string("\x24\x00", 2), std::string("\x03"), "\x21" + le(9999, 2),
                                   "\x1E" + le(1, 2) + "\x1E" + le(2, 2), std::string("\xFF")}) {
      EXPECT_FALSE(decompile_formula(bad, context));
    }
  }
  // The pair holds the row first, then the column.
  EXPECT_EQ(anchor_reference("\x01" + le(3, 2) + le(1, 2), TokenFormat::Biff8), (std::pair<std::uint32_t, std::uint32_t>(3, 1)));
}

// Parts pinned with $ stay put, as do string literals, sheet names and names that merely look like
// cells. A shift past the sheet's edge, above row 1 or right of XFD, gives #REF!.
TEST(FormulaTokens, SharedFormulasMoveRelativeReferences) {
  const std::vector<std::tuple<std::string_view, int, int, std::string_view>> cases{
      {"A1*2", 1, 0, "A2*2"},
      {"$A$1+B$2+$C3", 2, 1, "$A$1+C$2+$C5"},
      {"SUM(A1:B2)+LOG10(A1)", 0, 1, "SUM(B1:C2)+LOG10(B1)"},
      {"\"A1\"&'A1 sheet'!A1&Sheet2!A1", 1, 1, "\"A1\"&'A1 sheet'!B2&Sheet2!B2"},
      {"A1", -1, 0, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
      {"my_A1+A1B", 1, 0, "my_A1+A1B"}};
  for (const auto& [formula, rows, columns, moved] : cases) EXPECT_EQ(offset_formula(formula, rows, columns), moved) << formula;
}

// Letters that would mean a date must not count inside quotes, after a backslash or in a bracketed
// colour, while hours or minutes in brackets make a duration.
TEST(FormulaTokens, DateFormats) {
  const std::vector<std::pair<std::string_view, FormatKind>> codes{
      {"yyyy-mm-dd", FormatKind::Date},       {"[h]:mm:ss", FormatKind::Duration}, {"[mm]:ss", FormatKind::Duration},
      {"0.00", FormatKind::Number},           {"General", FormatKind::Number},     {"\"days\" 0", FormatKind::Number},
      {"[Red]0.00", FormatKind::Number},      {"\\d0", FormatKind::Number},        {"#,##0 [$EUR]", FormatKind::Number},
      {"h:mm AM/PM", FormatKind::Date},       {"_(* #,##0_)", FormatKind::Number}};
  for (const auto& [code, kind] : codes) EXPECT_EQ(format_code_kind(code), kind) << code;
  EXPECT_EQ(builtin_format_kind(14), FormatKind::Date);
  EXPECT_EQ(builtin_format_kind(22), FormatKind::Date);
  EXPECT_EQ(builtin_format_kind(46), FormatKind::Duration);
  EXPECT_EQ(builtin_format_kind(2), FormatKind::Number);
  EXPECT_EQ(builtin_format_kind(57), FormatKind::Date);
}

}  // namespace
}  // namespace quorvel::comparison::workbook
