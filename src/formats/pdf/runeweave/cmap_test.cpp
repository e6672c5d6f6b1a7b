/*
 * Checks the CMap tokenizer, the Unicode destination normalizer and the code-space and CID range
 * reader against tables of inputs and expected texts. Results are flattened to strings first:
 * describe() and describe_all() call one another to render a token tree as text that keeps the
 * kinds apart, while parsed() and mapping() fold a failure into the same kind of string. One
 * comparison thus covers values and refusals alike. The nesting test reads message and offset
 * straight from the failure, because the flattened form drops the offset.
 */
#include "formats/pdf/runeweave/cmap.hpp"

#include <gtest/gtest.h>

namespace quorvel::runeweave {
namespace {

using namespace std::string_literals;

// Declared ahead because describe_all() and describe() recurse into one another for arrays.
std::string describe(const Value& v);

std::string describe_all(const Values& values) {
  std::string out;
  for (const Value& v : values) {
    if (!out.empty()) out += ' ';
    out += describe(v);
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte from 0x80 up gives an index of 8 to 15 and not a negative one: 0xD8
  // gives 13 and 8, printed "D8".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string describe(const Value& v) {
  // std::visit needs a callable overload for each alternative of Value::kind, so a kind added
  // there needs its rendering here.
  struct Visitor {
    std::string operator()(const Str& s) { return "S<" + hex(s.bytes) + ">"; }
    std::string operator()(const Name& n) { return "N/" + n.bytes; }
    std::string operator()(const Number& n) { return "R" + n.text; }
    std::string operator()(std::int64_t i) { return "I" + std::to_string(i); }
    std::string operator()(const Values& a) { return "[" + describe_all(a) + "]"; }
    std::string operator()(const Operator& o) { return "O" + o.text; }
    std::string operator()(bool b) { return b ? "true" : "false"; }
    std::string operator()(const Dictionary& d) {
      std::string out = "<<";
      // A std::map iterates in key order, so the text shows sorted keys whatever their order in
      // the input, and a repeated key appears once.
      for (const auto& [k, v] : d) out += " " + k + "=" + describe(v);
      return out + " >>";
    }
  };
  return std::visit(Visitor{}, v.kind);
}

std::string parsed(std::string_view in) {
  auto values = parse(in);
  if (!values) return "fail: " + values.error().message;
  return describe_all(*values);
}

TEST(CMapParse, ReadsTokensInTheirOrderedChoices) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The first matching token form wins, and reading goes on behind it: "12.5" is the integer 12
  // and then the number ".5". An octal escape above one byte is no escape: \777 would be 511, so
  // three digits 7 (0x37) remain, while \1234 is 0x53 followed by "4". Odd hexadecimal strings
  // differ by length: five digits get a zero in front, one or seven get it at the end. A character
  // that starts no value, such as "{", ends the list without a failure once something was read.
  const Case cases[] = {
      {"12.5", "I12 R.5"},
      {"-.5 +7 -3", "R-.5 I7 I-3"},
      {"99999999999999999999", "R99999999999999999999"},
      {"trueX false", "true OX false"},
      {"/A#41B", "N/AAB"},
      {"/A#4", "N/A"},
      {"/ /x", "N/ N/x"},
      {"(a(b)c)", "S<61286229 63>"},
      {"(a\\)b)", "S<612962>"},
      {"(\\101)", "S<41>"},
      {"(\\777)", "S<373737>"},
      {"(\\1234)", "S<5334>"},
      {"(a\\\nb)", "S<6162>"},
      {"(a\\\r\nb)", "S<6162>"},
      {"(\\n\\r\\t\\b\\f\\q)", "S<0A0D09080C71>"},
      {"< 4 1 >", "S<41>"},
      {"<4>", "S<40>"},
      {"<12345>", "S<012345>"},
      {"<1234567>", "S<12345670>"},
      {"<>", "S<>"},
      {"<aBcD>", "S<ABCD>"},
      {"<< /A 1 /B [1 2] /A 3 >>", "<< A=I3 B=[I1 I2] >>"},
      {"<<>>", "<< >>"},
      {"[ 1 (x) <41> /n ] def", "[I1 S<78> S<41> N/n] Odef"},
      {"%c\n1 2", "I1 I2"},
      {"%c\r\n%d\r1", "I1"},
      {"1 2 3 4 5 6 7 8 9 { 10 }", "I1 I2 I3 I4 I5 I6 I7 I8 I9"},
      {"1 begincmap begincodespacerange", "I1 Obegincmap Obegincodespacerange"},
      {"a*'\"b 1", "Oa*'\"b I1"},
  };
  for (const Case& c : cases) {
    std::string expected = c.out;
    // Spaces are dropped on both sides so that a row may group its hexadecimal digits, as in
    // "S<61286229 63>"; token boundaries then show through the kind prefixes alone.
    std::erase(expected, ' ');
    std::string got = parsed(c.in);
    std::erase(got, ' ');
    EXPECT_EQ(got, expected) << c.in;
  }
}

TEST(CMapParse, FailsWhereNoValueStarts) {
  // A comment is accepted at the very start ("%c\n1 2" reads above) but not behind a leading
  // newline, and a comment alone holds no value.
  for (std::string in : {"{", "", "\n%c\n1", "%c", "(abc", "<4G>", "/A#4 1"}) {
    auto values = parse(in);
    // The odd one out: the name ends before the incomplete escape, and "#" starts no value, so
    // parsing succeeds with the name alone and the 1 is never reached.
    if (in == "/A#4 1") {
      ASSERT_TRUE(values.has_value());
      EXPECT_EQ(values->size(), 1u);
      continue;
    }
    EXPECT_FALSE(values.has_value()) << in;
  }
}

TEST(CMapParse, NestingIsCheckedBeforeReading) {
  // Exactly max_nesting levels pass; the 65th opener, at offset 64, is the first one refused.
  EXPECT_TRUE(parse(std::string(64, '[') + std::string(64, ']')).has_value());
  auto deep = parse(std::string(65, '[') + std::string(65, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "CMap nesting exceeds the safety limit");
  EXPECT_EQ(deep.error().offset, 64u);

  // Parentheses inside a string count towards the same limit as arrays.
  auto strings = parse(std::string(65, '(') + std::string(65, ')'));
  ASSERT_FALSE(strings.has_value());
  EXPECT_EQ(strings.error().message, "CMap nesting exceeds the safety limit");

  // Brackets in a comment are not counted, or these 100 would be refused.
  EXPECT_TRUE(parse("%" + std::string(100, '[') + "\n1").has_value());
  // 32 + 31 + 2 = 65 angle brackets make at most 32 "<<" pairs, below the limit, so only the
  // failure is checked and not its message.
  auto dictionaries = parse(std::string(32, '<') + std::string(31, '<') + "<<");
  EXPECT_FALSE(dictionaries.has_value());
  // Extra closers never take the count below zero.
  auto closers = parse("]]]" + std::string(65, '['));
  // If the three closers took the count to -3, the 65 openers would reach only 62 and pass
  // unnoticed.
  ASSERT_FALSE(closers.has_value());
  EXPECT_EQ(closers.error().message, "CMap nesting exceeds the safety limit");
  EXPECT_EQ(closers.error().offset, 3u + 64u);
  // A single angle bracket is a hexadecimal string and opens nothing.
  EXPECT_TRUE(parse(std::string(100, '<')).has_value() == false);
  auto hex_only = parse("<" + std::string(63, '[') + std::string(63, ']'));
  // The parse may fail for another reason, since "[" is no hexadecimal digit; only the nesting
  // message is ruled out. error() may be called only when there is no value, hence the condition.
  EXPECT_NE(hex_only.has_value() ? "" : hex_only.error().message, "CMap nesting exceeds the safety limit");
}

TEST(CMapNormalize, GivesWellFormedUtf16be) {
  struct Case {
    std::string in;
    std::string out;  // "!" then the failure text
  };
  // Two and four bytes are checked as UTF-16BE, one and three are read as a scalar value and
  // converted. For 0x01F600, subtracting 0x10000 leaves 0xF600, whose upper part 0x3D gives D83D
  // and lower ten bits 0x200 give DE00. The s suffix keeps the zero bytes, where a plain literal
  // would end at the first.
  const Case cases[] = {
      {"\x00\x41"s, "\x00\x41"s},
      {"\xD8\x3D\xDE\x00"s, "\xD8\x3D\xDE\x00"s},
      {"\xD8\x3D"s, "!invalid UTF-16BE mapping"},
      {"\xDE\x00"s, "!invalid UTF-16BE mapping"},
      {"\x01\xF6\x00"s, "\xD8\x3D\xDE\x00"s},
      {"\xE9"s, "\x00\xE9"s},
      {"\x00\xD8\x00"s, "!invalid Unicode scalar"},
      {"\x11\x00\x00"s, "!invalid Unicode scalar"},
      {""s, "!bad length of Unicode hexstring"},
      {"\x00\x41\x00\x42\x00"s, "!bad length of Unicode hexstring"},
  };
  for (const Case& c : cases) {
    auto got = normalize_unicode_literal(c.in);
    // The input is shown in hexadecimal because it holds zero and other unprintable bytes.
    EXPECT_EQ(got ? *got : "!" + got.error(), c.out) << hex(c.in);
  }
}

// Writes code-space ranges before CID ranges, whatever their order in the input, with codes in
// decimal and a space after each range. A failure becomes "!" and its text, so a refusal without a
// text is "!" alone.
std::string mapping(std::string_view in) {
  auto m = read_byte_mapping(in);
  if (!m) return "!" + m.error();
  std::string out;
  for (const auto& r : m->codespace) out += "cs" + std::to_string(r.width) + ":" + std::to_string(r.first_code) + "-" + std::to_string(r.last_code) + " ";
  for (const auto& r : m->cid_ranges) out += "cid" + std::to_string(r.first_code) + "-" + std::to_string(r.last_code) + ">" + std::to_string(r.first_cid) + " ";
  return out;
}

TEST(CMapByteMapping, ReadsRangesWithinTheLimits) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The span limit applies to the distance from first to last code: 0x0F423F is 999999 and passes,
  // 0x0F4240 is 1000000 and does not. Code-space ranges have no such limit, so all 32-bit codes
  // fit in one. The last CID must fit 32 bits too: the range FFFFFF00 to FFFFFFFF adds 255, so
  // 4294967040 ends exactly at 4294967295 and 4294967041 overflows. A count of 1000001 is refused
  // although no entries follow.
  const Case cases[] = {
      {"1 begincodespacerange <00> <FFFF> endcodespacerange", "!codespace range widths do not match"},
      {"1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange", "cs4:0-4294967295 "},
      {"1 begincodespacerange <0000000000> <0000000000> endcodespacerange", "!character code exceeds the supported width"},
      {"1 begincodespacerange <00> 5 endcodespacerange", "!begincodespacerange expected hexstring"},
      {"begincodespacerange", "!begincodespacerange expected int"},
      {"1 begincidrange <0000> <FFFF> 0 endcidrange", "cid0-65535>0 "},
      {"1 begincidrange <000000> <0F4240> 0 endcidrange", "!CMap range exceeds the safety limit"},
      {"1 begincidrange <000000> <0F423F> 0 endcidrange", "cid0-999999>0 "},
      {"1 begincidrange <0010> <000F> 0 endcidrange", "!CMap range is reversed or too large"},
      {"1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange", "!CMap range is reversed or too large"},
      {"1 begincidrange <FFFFFF00> <FFFFFFFF> 4294967040 endcidrange", "cid4294967040-4294967295>4294967040 "},
      {"1 begincidrange <FFFFFF00> <FFFFFFFF> 4294967041 endcidrange", "!CID range destination overflows"},
      {"1 begincidrange <00> <01> 4294967296 endcidrange", "!CID range destination overflows"},
      {"1 begincidrange <00> <01> -1 endcidrange", "!begincidrange expected non-negative int"},
      {"1 begincidrange <00> <01>", "!begincidrange expected non-negative int"},
      {"1 begincidrange <00> <0001> 0 endcidrange", "!CID range widths do not match"},
      {"1 begincidrange <00> 1 0 endcidrange", "!begincidrange expected hexstring"},
      {"-1 begincidrange", "!begincidrange expected int"},
      {"1000001 begincidrange", "!CMap mapping count exceeds the safety limit"},
      {"0 begincidrange endcidrange", ""},
      {"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
       "1 begincodespacerange <00> <FF> endcodespacerange\n"
       "1 begincidrange <20> <7E> 1 endcidrange endcmap",
       "cs1:0-255 cid32-126>1 "},
      // The value after the entries is skipped unseen, even an operator.
      {"0 begincidrange 1 begincidrange <00> <01> 5 x", "cid0-1>5 "},
      {"{", "!no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapping(c.in), c.out) << c.in;
  }
  // One byte above the size limit is the refusal that carries no text.
  EXPECT_EQ(mapping(std::string(max_cmap_bytes + 1, ' ')), "!");
}

}  // namespace
}  // namespace quorvel::runeweave
