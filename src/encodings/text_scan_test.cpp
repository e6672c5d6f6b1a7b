/*
 * Checks the text helpers and the whole-number reader on short literals, chiefly at their edges.
 * The text cases cover Unicode white space, limits and invalid bytes. The number cases sit at the
 * ends of the integer types and one step beyond them.
 */
#include "encodings/text_scan.hpp"

#include <gtest/gtest.h>

namespace quorvel::encodings {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xE3\x80\x80 a b\t\xC2\x85\n"), "a b");
  EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // a zero-width space is not white space
  // An invalid byte stops the trimming and stays in the result.
  EXPECT_EQ(trim(" \xFF "), "\xFF");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a \xE2\x80\xA8"), "  a");
}

TEST(UnicodeText, SplitsLinesAndWords) {
  // The line feed at the end closes "c" and adds no empty line, while the empty line in the middle
  // is kept.
  EXPECT_EQ(lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(lines("a\nb\nc", 2), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(lines("").empty());
  EXPECT_EQ(words(" one\xC2\xA0two\tthree "), (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(words("a b c d", 2), (std::vector<std::string_view>{"a", "b"}));
  // The second word ends with the text, not at white space, and still counts towards the limit.
  EXPECT_EQ(words("a bc", 2), (std::vector<std::string_view>{"a", "bc"}));
}

TEST(UnicodeText, CountsCharactersAndDropsMarks) {
  // Seven bytes, in sequences of one, two and four, make three characters.
  EXPECT_EQ(char_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(char_count("abcdef", 4), 4u);
  EXPECT_EQ(strip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBFx"), "x");
}

}  // namespace
}  // namespace quorvel::detection

namespace quorvel::encodings {
namespace {

TEST(WholeNumbers, OneOptionalSignThenDigits) {
  EXPECT_EQ(read_whole_number<std::uint32_t>("+42"), 42u);
  EXPECT_EQ(read_whole_number<std::uint32_t>("007"), 7u);
  EXPECT_EQ(read_whole_number<std::int32_t>("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(read_whole_number<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
  for (const char* refused : {"", "+", "-", "+-1", "-+1", "--1", "++1", " 1", "1 ", "1.0", "0x1", "１"}) {
    EXPECT_FALSE(read_whole_number<std::int64_t>(refused)) << refused;
  }
  EXPECT_FALSE(read_whole_number<std::uint32_t>("-1"));
  // An unsigned type refuses the minus sign itself, even before a zero.
  EXPECT_FALSE(read_whole_number<std::uint32_t>("-0"));
  EXPECT_FALSE(read_whole_number<std::uint8_t>("256"));
  EXPECT_FALSE(read_whole_number<std::int32_t>("2147483648"));
  EXPECT_FALSE(read_whole_number<std::uint64_t>("18446744073709551616"));
}

}  // namespace
}  // namespace quorvel::encodings
