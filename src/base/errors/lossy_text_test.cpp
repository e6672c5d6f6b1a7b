/*
 * Pins down quoting and lower-casing with literal inputs and expected strings, including invalid
 * UTF-8, control characters and a character that grows when lowered.
 */
#include "base/errors/lossy_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::errors {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(QuotedLiteral, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_literal("utf-8"), "\"utf-8\"");
  EXPECT_EQ(quoted_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The length is passed because the text holds a NUL, which would end a plain C string.
  EXPECT_EQ(quoted_literal(std::string("\n\r\t\0\x01\x7f", 6)), "\"\\n\\r\\t\\0\\u{1}\\u{7f}\"");
  EXPECT_EQ(quoted_literal("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  EXPECT_EQ(quoted_literal("\xFF"), "\"" + fffd + "\"");
}

TEST(QuotedForm, QuotesLikeAStringLiteral) {
  EXPECT_EQ(quoted_form("plain"), "\"plain\"");
  EXPECT_EQ(quoted_form("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(quoted_form(std::string("a\n\r\t\0b", 6)), "\"a\\n\\r\\t\\0b\"");
  EXPECT_EQ(quoted_form("\x1b\x7f\u0085"), "\"\\u{1b}\\u{7f}\\u{85}\"");
  // U+202E is a direction override, which ICU does not count as printable; the one-argument
  // quoted_literal would keep it as it is, since it lies outside the control ranges.
  EXPECT_EQ(quoted_form("\u202E"), "\"\\u{202e}\"");
  EXPECT_EQ(quoted_form("caf\u00e9"), "\"caf\u00e9\"");
  EXPECT_EQ(quoted_form(""), "\"\"");
}

TEST(LowerFirst, LowersOnlyTheFirstCharacterByTheFullMapping) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"Input/output error", "input/output error"},
      {"already lower", "already lower"},
      {"\xC3\x89tat", "\xC3\xA9tat"},          // E-acute
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // dotted capital I becomes two characters
      {"\xFFRest", "\xFFRest"},                // not valid UTF-8 at the start: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(lower_first(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvel::errors
