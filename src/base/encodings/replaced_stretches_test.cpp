/*
 * Checks that stretches compare equal exactly when the replaced bytes agree, that each line yields
 * one stretch at its first replacement, and that text without replacements yields none. Inputs are
 * decoded first, so bytes, text and encoding belong together.
 */
#include "base/encodings/replaced_stretches.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/encodings/text_encoding.hpp"

namespace quorvel::encodings {
namespace {

std::vector<ReplacedStretch> stretches_of(const TextEncoding& encoding, std::string_view bytes) {
  return replaced_stretches(encoding, bytes, encoding.decode(bytes).text);
}

TEST(ReplacedStretches, TellApartWhatTheReplacementsStoodFor) {
  struct Case {
    TextEncoding encoding;
    std::string left;
    std::string right;
    bool same;
  };
  const TextEncoding utf16le(TextEncoding::Utf16{false, false});
  const Case cases[] = {
      {TextEncoding::utf8(), "\xFF\n", "\xFE\n", false},
      {TextEncoding::utf8(), "a\xFF" "b\n", "a\xFF" "b\n", true},
      // One replacement for two bytes against two replacements for one byte each.
      {TextEncoding::utf8(), "\xE2\x82", "\x80\x80", false},
      {utf16le, std::string("\x00\xD8\x41\x00", 4), std::string("\x01\xD8\x41\x00", 4), false},
      {utf16le, std::string("\xFF\xFE\x00\xD8", 4), std::string("\xFF\xFE\x00\xD8", 4), true},
      {TextEncoding(WhatwgEncoding::Windows1253), "\xAA", "\xD2", false},
      {TextEncoding(TextEncoding::Utf32{false, false}), std::string("\x00\x00\x11\x00", 4),
       std::string("\x00\x00\x12\x00", 4), false},
      {TextEncoding(WhatwgEncoding::ShiftJis), "\x81\n", "\x82\n", false},
  };
  for (const Case& c : cases) {
    const auto left = stretches_of(c.encoding, c.left);
    const auto right = stretches_of(c.encoding, c.right);
    // Two empty lists would compare equal and hide a missing stretch.
    ASSERT_FALSE(left.empty()) << c.encoding.name();
    ASSERT_EQ(left.size(), right.size()) << c.encoding.name();
    EXPECT_EQ(left == right, c.same) << c.encoding.name();
  }
}

TEST(ReplacedStretches, OneStretchPerLineAtItsFirstReplacement) {
  // The first U+FFFD follows "ok\nx" at offset 4. The second, at 8, joins its stretch. After
  // "\r\nz\n" the last one stands at 15, since each replacement takes three bytes of text.
  const std::string bytes = "ok\nx\xFFy\xFE\r\nz\n\xC0";
  const auto stretches = stretches_of(TextEncoding::utf8(), bytes);
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_EQ(stretches[0].offset, 4u);
  EXPECT_EQ(stretches[1].offset, 15u);
}

// The first text passes the early search for U+FFFD, so this also checks that the tracer counts a
// genuine one as decoded.
TEST(ReplacedStretches, NoneWithoutReplacements) {
  // A U+FFFD that was in the bytes is no replacement.
  EXPECT_TRUE(stretches_of(TextEncoding::utf8(), "plain \xEF\xBF\xBD text\n").empty());
  EXPECT_TRUE(stretches_of(TextEncoding::utf8(), "plain text\n").empty());
}

}  // namespace
}  // namespace quorvel::encodings
