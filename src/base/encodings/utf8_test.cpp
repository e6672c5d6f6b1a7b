/*
 * Checks how text that may not be UTF-8 is judged and repaired: by the yes-or-no check, by the
 * check that is fed in pieces, and by the copy that puts U+FFFD where bytes are bad. The piecewise
 * check is compared with the whole check, so the two must agree on good and bad text alike. In
 * repair, a sequence cut short gives one mark, while bytes that cannot start or continue a
 * sequence give one each.
 */
#include "base/encodings/utf8.hpp"

#include <gtest/gtest.h>

namespace quorvel::encodings {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ReplacesEachIllFormedPartOnce) {
  EXPECT_TRUE(is_valid_utf8("caf\u00e9 \U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong form
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));      // truncated
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\uFFFDz");
  // A truncated sequence is one replacement; each stray continuation byte is its own.
  EXPECT_EQ(lossy_utf8("\xe2\x82z"), "\uFFFDz");
  EXPECT_EQ(lossy_utf8("\x80\x80"), "\uFFFD\uFFFD");
  // Three bytes of a four-byte character are one cut-off sequence, so they give one mark, not
  // three.
  EXPECT_EQ(lossy_utf8("\xf0\x9f\x98"), "\uFFFD");
}

TEST(Utf8Check, AgreesWithTheWholeCheckWhereverThePiecesAreCut) {
  const std::string texts[] = {
      "", "plain", "caf\u00e9 \U0001F600 \u20ac", "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9",
      "a\xffz", "\xed\xa0\x80", "\xc0\xaf", "\xE2\x82", "ok \xF0\x9F\x98", "\xE0\x80\x80", "\x80", "\xF4\x90\x80\x80",
  };
  for (const std::string& text : texts) {
    // Both cuts run up to the size inclusive, so empty pieces occur as well; a text of four bytes
    // gives 15 pairs.
    for (std::size_t first = 0; first <= text.size(); ++first) {
      for (std::size_t second = first; second <= text.size(); ++second) {
        Utf8Check check;
        check.add(std::string_view(text).substr(0, first));
        check.add(std::string_view(text).substr(first, second - first));
        check.add(std::string_view(text).substr(second));
        EXPECT_EQ(check.finish(), is_valid_utf8(text)) << ::testing::PrintToString(text) << " cut at " << first << ", " << second;
      }
    }
  }
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  // A literal is split before "a" or "b" because those are hex digits and would join the escape.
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

}  // namespace
}  // namespace quorvel::encodings
