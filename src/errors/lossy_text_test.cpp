/*
 * Checks, byte for byte, how invalid UTF-8 is replaced and how quoted literals are escaped.
 */
#include "errors/lossy_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::errors {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  // The truncated `E2 82` is a valid beginning and counts once, while in `ED A0 80` no byte can
  // continue the one before, so each counts. The literals split before `b` and `a` keep those
  // letters out of the hex escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                        // a truncated sequence is one replacement
      {"\xE2\x82" "a", fffd + "a"},
      {"\xED\xA0\x80", fffd + fffd + fffd},      // surrogates are not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xC0\xAF", fffd + fffd},                 // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(QuotedLiteral, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_literal("utf-8"), "\"utf-8\"");
  EXPECT_EQ(quoted_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The length is given because the string holds a zero byte, where a plain literal would end.
  EXPECT_EQ(quoted_literal(std::string("\n\r\t\0\x01\x7f", 6)), "\"\\n\\r\\t\\0\\u{1}\\u{7f}\"");
  EXPECT_EQ(quoted_literal("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  // An invalid byte is replaced first and the replacement shown as it is, not escaped.
  EXPECT_EQ(quoted_literal("\xFF"), "\"" + fffd + "\"");
}

}  // namespace
}  // namespace quorvel::errors
