/*
 * Pins down how a delimiter is picked for each of two texts. A declared separator is tried first,
 * then sniffing, then the other side's result, then comma, while a delimiter option overrides them
 * all. Error texts are compared word for word, so rewording a message breaks these cases.
 */
#include "formats/csv/delimiter.hpp"

#include <gtest/gtest.h>

namespace quorvel::comparison::csv {
namespace {

TEST(SeparatorHint, ReadsOnlyAFiveByteDeclaration) {
  const auto semicolon = separator_hint("SEP=;\r\na,b;c\n");
  ASSERT_TRUE(semicolon);
  EXPECT_EQ(semicolon->first, ';');
  EXPECT_EQ(semicolon->second, "a,b;c\n");
  EXPECT_EQ(separator_hint("\xEF\xBB\xBFsep=|\nx")->first, '|');
  EXPECT_EQ(separator_hint("sep=\t\n")->first, '\t');
  // A declaration needs no line end after it when the text stops there.
  EXPECT_EQ(separator_hint("sep=,")->second, "");
  for (std::string_view text : {"sep=;;\n", "sep=\"\n", "sep=\xC3\xA9\n", "\nsep=;\n", "", "se=;\n"})
    EXPECT_FALSE(separator_hint(text)) << text;
}

TEST(SniffDelimiter, PrefersConsistentRecordsThenWidthThenOrder) {
  // The declaration wins although commas split both records evenly into three.
  EXPECT_EQ(sniff_delimiter("sep=;\r\na,b,c\n1,2,3\n"), ';');
  // Eight records of three commas; two of them also split into five at semicolons.
  EXPECT_EQ(sniff_delimiter("a;b,c;d,e;f\n1,2,3\n1,2,3\n1;2,3;4,5;6\n1,2,3\n1,2,3\n1,2,3\n1,2,3\n"), ',');
  EXPECT_EQ(sniff_delimiter("a,b\n1,2\n"), ',');
  // Semicolons give both records three fields and commas give both two, so consistency ties and
  // the greater width decides.
  EXPECT_EQ(sniff_delimiter("a;b;c,d\n1;2;3,4\n"), ';');
  EXPECT_EQ(sniff_delimiter("a\tb\n1\t2\n"), '\t');
  EXPECT_EQ(sniff_delimiter("a|b|c\n"), '|');
  EXPECT_EQ(sniff_delimiter("one\ntwo\n"), std::nullopt);
  EXPECT_EQ(sniff_delimiter(""), std::nullopt);
}

TEST(CsvControlByte, TakesOneAsciiCharacter) {
  EXPECT_EQ(csv_control_byte("", '"', "quote"), '"');
  EXPECT_EQ(csv_control_byte("\t", ',', "delimiter"), '\t');
  // The escaped backslash makes this two characters, a backslash and a t, so it is refused and not
  // read as TAB.
  const auto two = csv_control_byte("\\t", ',', "delimiter");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind(), errors::AppError::Kind::InvalidCsv);
  EXPECT_EQ(two.error().text(), "CSV delimiter must be exactly one ASCII character");
  EXPECT_EQ(csv_control_byte("''", '"', "quote").error().text(), "CSV quote must be exactly one ASCII character");
  EXPECT_FALSE(csv_control_byte("\xC3\xA9", ',', "delimiter"));
}

TEST(ChosenDelimiters, OptionDeclarationSniffingAndFallbacks) {
  // The left text keeps its declared semicolon even though its one record splits at a comma; the
  // right text is sniffed by itself.
  auto declared = chosen_delimiters("sep=;\nx,y\n", "a,b\n", {});
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->left, "x,y\n");
  EXPECT_EQ(declared->left_delimiter, ';');
  EXPECT_EQ(declared->right_delimiter, ',');
  auto borrowed = chosen_delimiters("one\ntwo\n", "a;b\n1;2\n", {});
  EXPECT_EQ(borrowed->left_delimiter, ';');
  EXPECT_EQ(borrowed->right_delimiter, ';');
  auto neither = chosen_delimiters("one\n", "two\n", {});
  EXPECT_EQ(neither->left_delimiter, ',');
  EXPECT_EQ(neither->right_delimiter, ',');
  CsvCompareOptions tab;
  tab.delimiter = "\t";
  // The option overrules the declaration, yet the declaration line is still cut from the text.
  auto given = chosen_delimiters("sep=;\na;b\n", "a,b\n", tab);
  EXPECT_EQ(given->left, "a;b\n");
  EXPECT_EQ(given->left_delimiter, '\t');
  EXPECT_EQ(given->right_delimiter, '\t');
  tab.delimiter = "ab";
  EXPECT_EQ(chosen_delimiters("", "", tab).error().text(), "CSV delimiter must be exactly one ASCII character");
}

}  // namespace
}  // namespace quorvel::comparison::csv
