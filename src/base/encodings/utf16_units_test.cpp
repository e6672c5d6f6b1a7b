#include "base/encodings/utf16_units.hpp"

#include <gtest/gtest.h>

namespace quorvel::encodings {
namespace {

using namespace std::string_view_literals;

TEST(Utf16Units, LittleEndianBytesBecomeUtf8) {
  const struct {
    std::string_view bytes;
    bool stop_at_nul;
    std::string_view expected;
  } cases[] = {
      {""sv, false, ""},
      {"A\0b\0"sv, false, "Ab"},
      {"\xE9\0\xAC\x20"sv, false, "\xC3\xA9\xE2\x82\xAC"},              // é €
      {"\x3D\xD8\x00\xDE"sv, false, "\xF0\x9F\x98\x80"},                // a pair: U+1F600
      {"\x3D\xD8"sv, false, "\xEF\xBF\xBD"},                            // a high surrogate at the end
      {"\x3D\xD8" "A\0"sv, false, "\xEF\xBF\xBD" "A"},                  // a high surrogate before a letter
      {"\x00\xDE" "A\0"sv, false, "\xEF\xBF\xBD" "A"},                  // a low surrogate alone
      {"\x3D\xD8\x3D\xD8\x00\xDE"sv, false, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second high one pairs
      {"A\0B"sv, false, "A"},                                           // half a unit at the end
      {"\x3D\xD8\x00"sv, false, "\xEF\xBF\xBD"},                        // no pair with half a unit
      {"A\0\0\0B\0"sv, false, "A\0B"sv},                                // NUL units kept
      {"A\0\0\0B\0"sv, true, "A"},                                      // or the text ends there
      {"\0\0A\0"sv, true, ""},
      {"A\0B\0"sv, true, "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16le_to_utf8(c.bytes, c.stop_at_nul), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(Utf16Units, UnitsBecomeUtf8) {
  EXPECT_EQ(utf16_to_utf8(u""), "");
  EXPECT_EQ(utf16_to_utf8(u"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16_to_utf8(u"x\0y"sv), "x\0y"sv);
  EXPECT_EQ(utf16_to_utf8(u"x\0y"sv, true), "x");
}

// A lone surrogate becomes U+FFFD, never the three bytes of its own code point, which are not
// UTF-8.
TEST(Utf16Units, LoneSurrogatesAreReplaced) {
  const std::u16string high_then_letter{char16_t(0xD800), u'a'};
  EXPECT_EQ(utf16_to_utf8(high_then_letter), "\xEF\xBF\xBD" "a");
  const std::u16string low_alone{char16_t(0xDFFF)};
  EXPECT_EQ(utf16_to_utf8(low_alone), "\xEF\xBF\xBD");
  const std::u16string low_then_high{char16_t(0xDC00), char16_t(0xD800)};
  EXPECT_EQ(utf16_to_utf8(low_then_high), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel::encodings
