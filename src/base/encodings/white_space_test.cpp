#include "base/encodings/white_space.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace quorvel::encodings {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space(" \t\u3000a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u2003"), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  EXPECT_EQ(trim_unicode_white_space_end(" a\u2003 "), " a");
  EXPECT_EQ(trim_unicode_white_space_start(" a\u2003 "), "a\u2003 ");
  EXPECT_EQ(trim_unicode_white_space(" \xff "), "\xff");  // an invalid byte is not white space
}

// The fixed list must stay the property as the linked Unicode data has it.
TEST(WhiteSpace, MatchesTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_unicode_white_space(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
        << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace quorvel::encodings
