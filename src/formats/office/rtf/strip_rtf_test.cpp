/*
 * Checks the RTF reader from the outside: tables of RTF input and expected text run through
 * strip_rtf, while the font table and code page lookups and the RtfText byte buffer are called
 * directly. The table tests go through expect_all, so a new case is one more row. Expected text is
 * UTF-8 and spells its non-ASCII characters as hex escapes.
 */
#include "formats/office/rtf/strip_rtf.hpp"

#include "formats/office/rtf/rtf_text.hpp"

namespace quorvel::comparison::document {
namespace {

struct Case {
  const char* what;
  std::string rtf;
  std::string text;
};

// EXPECT_EQ does not stop the test, so one failing row still lets the later rows run; the label in
// `what` tells which row failed.
void expect_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(strip_rtf(c.rtf), c.text) << c.what;
}

TEST(StripRtf, DecodesBytesInTheirFontsCodePage) {
  // Character set 0 names no code page, so after \f0 the byte e9 falls back to the document's
  // windows-1252 and gives é, while \f1 reads cf f0 as Cyrillic.
  const std::string fonts = R"({\fonttbl{\f0\fnil\fcharset0 Arial;}{\f1\fswiss\fcharset204 Cyr;}})";
  expect_all({
      {"a Cyrillic font, then one without a character set", "{\\rtf1\\ansi" + fonts + "\\f1 \\'cf\\'f0\\f0 \\'e9}", "\xD0\x9F\xD1\x80\xC3\xA9"},
      {"the document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf}", "\xD0\x9F"},
      {"windows-1252 without ansicpg", "{\\rtf1 \\'93q\\'94}", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"Shift_JIS escaped leads with ASCII trails", "{\\rtf1\\ansicpg932 \\'82\\'a0\\'83T}", "\xE3\x81\x82\xE3\x82\xB5"},
      {"raw UTF-8 in a valid UTF-8 file", "{\\rtf1 caf\xC3\xA9}", "caf\xC3\xA9"},
      {"the same bytes in a file that is not UTF-8", "{\\rtf1 caf\xC3\xA9 \xFF}", "caf\xC3\x83\xC2\xA9 \xC3\xBF"},
      {"an invalid escape", "{\\rtf1 a\\'zzb}", "ab"},
  });
}

TEST(StripRtf, ReadsUnicodeWithItsFallbacks) {
  expect_all({
      {"uc 1", "{\\rtf1 a\\u8212?b}", "a\xE2\x80\x94" "b"},
      {"uc 0", "{\\rtf1\\uc0 a\\u8212?b}", "a\xE2\x80\x94?b"},
      {"uc 2 with an escaped byte", "{\\rtf1{\\uc2 a\\u8212\\'3f?b}}", "a\xE2\x80\x94" "b"},
      {"a brace ends the fallback", "{\\rtf1 {a\\u8212}bc}", "a\xE2\x80\x94" "bc"},
      {"a surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate at the end", "{\\rtf1 x\\u-10179?}", "x\xEF\xBF\xBD"},
      {"a lone low surrogate", "{\\rtf1 \\u-8704?y}", "\xEF\xBF\xBDy"},
  });
}

TEST(StripRtf, LeavesOutDeletedAndNonTextGroups) {
  // In the binary case \bin3 swallows the three bytes "{}}", so those braces neither open nor
  // close a group; \bin99 asks for more than is left and takes just the rest.
  expect_all({
      {"deleted text", "{\\rtf1 keep \\deleted gone\\plain back}", "keep back"},
      {"deleted0 ends it", "{\\rtf1 a{\\deleted b\\deleted0 c}}", "ac"},
      {"tables and information", "{\\rtf1{\\fonttbl\\par{\\f0 F;}}{\\info{\\title T\\par}}{\\*\\unknown x}Text}", "Text"},
      {"a closing brace first", "}{\\rtf1 a}}", "a"},
      {"binary data", "{\\rtf1 a\\bin3 {}}b\\bin99 }", "ab"},
      {"control symbols", "{\\rtf1 a\\~b\\_c\\\\d\\{e\\}\\-f\\\nnext}", "a b-c\\d{e}f\nnext"},
      {"rows and cells", "{\\rtf1 a\\cell b\\cell\\row c\\cell\\row}", "a\nb\nc"},
      {"named characters", "{\\rtf1\\lquote x\\rquote\\tab\\emdash\\line\\bullet}", "\xE2\x80\x98x\xE2\x80\x99\t\xE2\x80\x94 \xE2\x80\xA2"},
      {"not RTF", "plain text", "plain text"},
      {"a backslash at the end", "{\\rtf1 a}\\", "a"},
  });
}

TEST(StripRtf, MovesHeadersNotesCommentsAndLinksAfterTheBody) {
  // A page field adds no link line, yet its shown result "3" stays in the body.
  expect_all({
      {"every section",
       "{\\rtf1 Body {\\header Head}{\\footer Foot}{\\footnote Note}{\\*\\annotation Line1\\par Line2}"
       "{\\field{\\*\\fldinst HYPERLINK \"https://x\"}{\\fldrslt Shown}} end}",
       "Body Shown end\nHead\nFoot\nNote\n[comment] Line1\n[comment] Line2\n[link] https://x"},
      {"a bookmark link and a page field",
       "{\\rtf1 a{\\field{\\*\\fldinst HYPERLINK \\\\l \"bm\"}{\\fldrslt b}}{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}",
       "ab3\n[link] \\l"},
      {"a capture left open stays in the body", "{\\rtf1 a{\\footnote b", "ab"},
  });
}

TEST(RtfFontEncodings, ReadsNumbersAndCharacterSets) {
  // Two entries remain: the second \f0 replaces the first, \f3 has character set 0, the fifth
  // number does not fit 32 bits, and \f9 stands outside the font table.
  const auto fonts = rtf_font_encodings(
      "{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset204 A;}{\\f-2\\fcharset238 B;}{\\f3\\fcharset0 C;}{\\f0\\fcharset128 D;}"
      "{\\f99999999999\\fcharset204 E;}}}\\f9\\fcharset204");
  EXPECT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts.at(0), encodings::WhatwgEncoding::ShiftJis);
  EXPECT_EQ(fonts.at(-2), encodings::WhatwgEncoding::Windows1250);
  EXPECT_TRUE(rtf_font_encodings("{\\f0}").empty());
  EXPECT_EQ(rtf_code_page(20866), encodings::WhatwgEncoding::Koi8R);
  EXPECT_EQ(rtf_code_page(437), encodings::WhatwgEncoding::Windows1252);
}

TEST(StripRtf, ManyOpenGroupsStaySmall) {
  // 1 << 20 is 1,048,576 open groups, a depth at which one recursive call per brace could exhaust
  // the stack.
  const std::string braces(1 << 20, '{');
  EXPECT_EQ(strip_rtf(braces + "x"), "x");
}

TEST(RtfText, KeepsDoubleByteRunsTogether) {
  RtfText text;
  // 0x82 is only the lead byte of a Shift_JIS pair, so it has to wait. Its trail byte is pushed
  // with pending_kind() so that both decode as one character, before the windows-1252 byte and the
  // code point that follow.
  text.push_byte('\x82', {false, encodings::WhatwgEncoding::ShiftJis});
  EXPECT_TRUE(text.pending_multibyte());
  text.push_byte('\xa0', text.pending_kind());
  text.push_byte('\xe9', {false, encodings::WhatwgEncoding::Windows1252});
  text.push(U'!');
  EXPECT_EQ(text.text(), "\xE3\x81\x82\xC3\xA9!");
}

}  // namespace
}  // namespace quorvel::comparison::document
