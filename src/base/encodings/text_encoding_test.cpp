/*
 * Checks the names of encodings in both directions: from_name reads a spelling, and name and
 * base_name print the result. A table of spellings drives one parameterized test, where a row
 * without a name expects the parse to fail. The plain tests compare forms directly, print
 * encodings and parse them again, and try the WHATWG label lookup alone. Nothing here decodes or
 * encodes text.
 */
#include "base/encodings/text_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::encodings {
namespace {

using Form = TextEncoding::Form;

struct NameCase {
  std::string input;
  std::optional<std::string> name;  // absent: not an encoding
};

// Adds nothing to the base class; it exists so that TEST_P and the instantiation below share a
// suite name.
class FromName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FromName, ParsesAndPrints) {
  const NameCase& c = GetParam();
  const auto encoding = TextEncoding::from_name(c.input);
  if (!c.name) {
    // The streamed message is evaluated only when the expectation fails, which is when `encoding`
    // holds a value, so `encoding->name()` never reads an empty optional.
    EXPECT_FALSE(encoding.has_value()) << c.input << " gave " << encoding->name();
    return;
  }
  ASSERT_TRUE(encoding.has_value()) << c.input;
  EXPECT_EQ(encoding->name(), *c.name);
}

// Printed names are the canonical ones, so several spellings share a result: "utf-16", "utf-16le"
// and "ucs-2" all print "UTF-16LE". Bare "utf-32" is rejected although bare "utf-16" is accepted,
// and the " without BOM" suffix is refused after "utf-8" and "windows-1252".
INSTANTIATE_TEST_SUITE_P(
    Names, FromName,
    ::testing::Values(NameCase{" utf-8 ", "UTF-8"}, NameCase{"\tUTF8\n", "UTF-8"}, NameCase{"utf-16", "UTF-16LE"},
                      NameCase{"utf-16le", "UTF-16LE"}, NameCase{"UTF-16BE", "UTF-16BE"},
                      NameCase{"utf-16be without bom", "UTF-16BE without BOM"},
                      NameCase{"UTF-16BE WITHOUT BOM", "UTF-16BE without BOM"},
                      NameCase{"utf-16 without BOM", "UTF-16LE without BOM"},
                      NameCase{"utf-32le", "UTF-32LE"}, NameCase{"UTF32BE", "UTF-32BE"},
                      NameCase{"utf-32be without BOM", "UTF-32BE without BOM"},
                      NameCase{"windows-1252 without BOM", std::nullopt},
                      NameCase{"utf-8 without BOM", std::nullopt}, NameCase{"nonsense without BOM", std::nullopt},
                      NameCase{"replacement", std::nullopt}, NameCase{"iso-2022-kr", std::nullopt},
                      NameCase{"hz-gb-2312", std::nullopt}, NameCase{"utf-32", std::nullopt},
                      NameCase{"", std::nullopt}, NameCase{"utf-8x", std::nullopt},
                      NameCase{"CP037", "IBM037"}, NameCase{"ebcdic-cp-us", "IBM037"}, NameCase{"cp500", "IBM500"},
                      NameCase{"IBM-1047", "IBM1047"}, NameCase{"ebcdic-us-37+euro", "IBM1140"},
                      NameCase{"cp1140", "IBM1140"}, NameCase{"latin1", "windows-1252"},
                      NameCase{"ISO-8859-1", "windows-1252"}, NameCase{"us-ascii", "windows-1252"},
                      NameCase{"sjis", "Shift_JIS"}, NameCase{"cp1252", "windows-1252"},
                      NameCase{"gb2312", "GBK"}, NameCase{"GB18030", "gb18030"}, NameCase{"big5-hkscs", "Big5"},
                      NameCase{"iso-8859-8-i", "ISO-8859-8-I"}, NameCase{"logical", "ISO-8859-8-I"},
                      NameCase{"x-user-defined", "x-user-defined"}, NameCase{"mac", "macintosh"},
                      NameCase{"koi8-ru", "KOI8-U"}, NameCase{"windows-949", "EUC-KR"},
                      NameCase{"unicodefffe", "UTF-16BE"}, NameCase{"ucs-2", "UTF-16LE"},
                      NameCase{"iso-8859-9", "windows-1254"}, NameCase{"tis-620", "windows-874"}));

TEST(TextEncodingNames, Utf16WithoutBomIsTheBigEndianFormWithoutMark) {
  const auto encoding = TextEncoding::from_name("utf-16BE Without Bom");
  ASSERT_TRUE(encoding);
  // Comparing the form checks both flags at once: big_endian is true and with_bom is false.
  EXPECT_EQ(encoding->form(), Form(TextEncoding::Utf16{true, false}));
}

TEST(TextEncodingNames, BaseNamesLeaveOutTheByteOrderMarkWording) {
  EXPECT_EQ(TextEncoding(TextEncoding::Utf16{true, false}).base_name(), "UTF-16BE");
  EXPECT_EQ(TextEncoding(TextEncoding::Utf32{false, true}).base_name(), "UTF-32LE");
  EXPECT_EQ(TextEncoding(TextEncoding::Ebcdic{CodePage::Ibm1047}).base_name(), "IBM1047");
  EXPECT_EQ(TextEncoding(WhatwgEncoding::ShiftJis).base_name(), "Shift_JIS");
}

TEST(TextEncodingNames, EveryPrintedNameParsesBack) {
  std::vector<TextEncoding> all;
  // The cast relies on the enumerators running from 0 without gaps, up to whatwg_encoding_count -
  // 1. A new enumerator goes untested here until that constant grows with it.
  for (std::size_t i = 0; i < whatwg_encoding_count; ++i) all.emplace_back(static_cast<WhatwgEncoding>(i));
  for (bool big : {false, true}) {
    for (bool bom : {false, true}) {
      all.emplace_back(TextEncoding::Utf16{big, bom});
      all.emplace_back(TextEncoding::Utf32{big, bom});
    }
  }
  // Code pages have no count constant, so a new one must be added to this list by hand.
  for (CodePage page : {CodePage::Ibm037, CodePage::Ibm500, CodePage::Ibm1047, CodePage::Ibm1140}) {
    all.emplace_back(TextEncoding::Ebcdic{page});
  }
  for (const TextEncoding& encoding : all) {
    const auto back = TextEncoding::from_name(encoding.name());
    // ASSERT ends the test at the first name that does not parse, before `*back` is read; a mere
    // mismatch below lets the loop go on.
    ASSERT_TRUE(back) << encoding.name();
    EXPECT_EQ(*back, encoding) << encoding.name();
  }
}

TEST(TextEncodingNames, WhatwgLabelLookupIgnoresCaseAndAsciiSpace) {
  EXPECT_EQ(from_whatwg_label(" \f Latin1\r\n"), TextEncoding(WhatwgEncoding::Windows1252));
  EXPECT_FALSE(from_whatwg_label("cp037"));  // ours, not the Standard's
  EXPECT_FALSE(from_whatwg_label("replacement"));
}

}  // namespace
}  // namespace quorvel::encodings
