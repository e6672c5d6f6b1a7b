/*
 * Pins the decoding of PDF strings, the glyph-name lookups and the encoding tables. Expected
 * values are written out as bytes or code units and not read from the tables, so a changed table
 * entry fails here. The first two tests walk a list of cases and print the input of a failing one.
 */
#include "formats/pdf/pagelift/strings.hpp"

#include <gtest/gtest.h>

#include "formats/pdf/pagelift/glyph_names.hpp"

namespace quorvel::pagelift {
namespace {

TEST(PdfToUtf8, ReadsByteOrderMarkAndPdfDocEncoding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Input with a zero byte is given with its length, since a C string would end there. FE FF 00
  // has a mark and half a unit, which becomes U+FFFD.
  const Case cases[] = {
      {std::string("\xFE\xFF\x00\x41", 4), "A"},
      {"\xFE\xFF", "\xC3\xBE\xC3\xBF"},
      {"A\x80", "A\xE2\x80\xA2"},
      {"\x7F", std::string(1, '\0')},
      {"", ""},
      {"\x18\xA0", "\xCB\x98\xE2\x82\xAC"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\xD8\x3D", 4), "\xEF\xBF\xBD"},
      {std::string("\xFE\xFF\x00", 3), "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_to_utf8(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(GlyphNames, LooksUpExactNames) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> unit;
  };
  // Names must match exactly, so a suffix such as .sc yields nothing, and a1 is found only by the
  // Zapf lookup below. controlNULL gives 0, which is not the same as nullopt.
  const Case cases[] = {
      {"space", 0x20}, {"Euro", 0x20AC}, {"apple", 0xF8FF}, {"f_f", 0xFB00}, {"ff", 0xFB00},
      {"controlNULL", 0}, {"FFsmall", 0xD804}, {"dalethatafpatah", 0x05D3}, {"A", 0x41}, {"a", 0x61},
      {"A.sc", std::nullopt}, {"uni0041", std::nullopt}, {"", std::nullopt}, {"a1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphnames::name_to_unicode(c.name), c.unit) << c.name;
  }
  EXPECT_EQ(zapfglyphnames::zapfdigbats_names_to_unicode("a1"), 0x2701);
  EXPECT_EQ(zapfglyphnames::zapfdigbats_names_to_unicode("a109"), 0x2660);
  EXPECT_EQ(zapfglyphnames::zapfdigbats_names_to_unicode("space"), 0x20);
}

TEST(EncodingTables, FollowTheStandardTablesWithTheirAdditions) {
  auto mac = encoding_to_unicode_table("MacRomanEncoding");
  EXPECT_EQ(mac[0xF0], 0xF8FF);
  EXPECT_EQ(mac[0xDB], 0x00A4);
  EXPECT_EQ(mac[0xCA], 0x0020);
  for (int c = 0; c < 0x20; ++c) EXPECT_EQ(mac[c], 0);
  EXPECT_EQ(mac[0x7F], 0);
  auto win = encoding_to_unicode_table("WinAnsiEncoding");
  for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(win[c], 0x2022) << c;
  EXPECT_EQ(win[0x80], 0x20AC);
  EXPECT_EQ(win[0x41], 0x41);
  EXPECT_EQ(win[0xA0], 0x20);
  EXPECT_EQ(win[0xAD], 0x2D);
  auto standard = encoding_to_unicode_table("StandardEncoding");
  EXPECT_EQ(standard[0x27], 0x2019);
  EXPECT_EQ(standard[0x60], 0x2018);
  EXPECT_EQ(standard[0xA4], 0x2044);
  // Other letter case or an unknown name gives the standard table, so the lookup has no failure
  // result.
  EXPECT_EQ(encoding_to_unicode_table("winansiencoding"), standard);
  EXPECT_EQ(encoding_to_unicode_table("Identity-H"), standard);
  EXPECT_EQ(encoding_to_unicode_table("MacExpertEncoding")[0x56], 0xFB00);
}

}  // namespace
}  // namespace quorvel::pagelift
