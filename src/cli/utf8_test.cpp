/*
 * Pins the UTF-8 helpers with worked cases: how many replacements ill-formed bytes produce, which
 * white space is trimmed, and which characters a quoted literal escapes.
 */
#include "cli/utf8.hpp"

#include <gtest/gtest.h>

namespace quorvel::cli {
namespace {

TEST(Utf8, ReplacesEachIllFormedPartOnce) {
  EXPECT_TRUE(is_valid_utf8("caf\u00e9 \U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong form
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\uFFFDz");
  // A truncated sequence is one replacement; each stray continuation byte is its own.
  EXPECT_EQ(lossy_utf8("\xe2\x82z"), "\uFFFDz");
  EXPECT_EQ(lossy_utf8("\x80\x80"), "\uFFFD\uFFFD");
  // Three bytes of a four-byte form cut off by the end count as one part.
  EXPECT_EQ(lossy_utf8("\xf0\x9f\x98"), "\uFFFD");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space(" \t\u3000a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u2003"), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  EXPECT_EQ(trim_unicode_white_space_end(" a\u2003 "), " a");
}

TEST(Utf8, QuotesLikeAStringLiteral) {
  EXPECT_EQ(quoted_form("plain"), "\"plain\"");
  EXPECT_EQ(quoted_form("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  // The explicit length of 6 carries the text past its embedded NUL to the final b.
  EXPECT_EQ(quoted_form(std::string("a\n\r\t\0b", 6)), "\"a\\n\\r\\t\\0b\"");
  EXPECT_EQ(quoted_form("\x1b\x7f\u0085"), "\"\\u{1b}\\u{7f}\\u{85}\"");
  // A format character, which ICU does not count as printable.
  EXPECT_EQ(quoted_form("\u202E"), "\"\\u{202e}\"");
  EXPECT_EQ(quoted_form("caf\u00e9"), "\"caf\u00e9\"");
  EXPECT_EQ(quoted_form(""), "\"\"");
}

}  // namespace
}  // namespace quorvel::cli
