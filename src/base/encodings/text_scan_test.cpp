#include "base/encodings/text_scan.hpp"

#include <gtest/gtest.h>

namespace quorvel::encodings {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\xE3\x80\x80 a b\t\xC2\x85\n"), "a b");
  EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // a zero-width space is not white space
  EXPECT_EQ(trim(" \xFF "), "\xFF");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a \xE2\x80\xA8"), "  a");
}

TEST(UnicodeText, SplitsLinesAndWords) {
  EXPECT_EQ(lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(lines("a\nb\nc", 2), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_TRUE(lines("").empty());
  EXPECT_EQ(words(" one\xC2\xA0two\tthree "), (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(words("a b c d", 2), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(words("a bc", 2), (std::vector<std::string_view>{"a", "bc"}));
}

// The splitters of the readers and the document comparison, over one table: `lines` as most
// readers split, the same keeping a final carriage return (prose passes, environment files),
// and bare pieces between line feeds (slide texts).
TEST(UnicodeText, SplitsLinesThreeWays) {
  using Pieces = std::vector<std::string_view>;
  const struct {
    std::string_view text;
    Pieces lines;
    Pieces final_return_kept;
    Pieces pieces;
  } cases[] = {
      {"", {}, {}, {""}},
      {"a", {"a"}, {"a"}, {"a"}},
      {"a\n", {"a"}, {"a"}, {"a", ""}},
      {"a\nb", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}, {"a\r", "b\r", ""}},
      {"a\r", {"a"}, {"a\r"}, {"a\r"}},
      {"a\nb\r", {"a", "b"}, {"a", "b\r"}, {"a", "b\r"}},
      {"\r", {""}, {"\r"}, {"\r"}},
      {"a\r\r\n", {"a\r"}, {"a\r"}, {"a\r\r", ""}},
      {"a\rb", {"a\rb"}, {"a\rb"}, {"a\rb"}},
      {"\n", {""}, {""}, {"", ""}},
      {"\n\n", {"", ""}, {"", ""}, {"", "", ""}},
      {"a\n\r\n", {"a", ""}, {"a", ""}, {"a", "\r", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(c.text), c.lines) << ::testing::PrintToString(c.text);
    EXPECT_EQ(lines(c.text, FinalReturn::Dropped), c.lines) << ::testing::PrintToString(c.text);
    EXPECT_EQ(lines(c.text, FinalReturn::Kept), c.final_return_kept) << ::testing::PrintToString(c.text);
    EXPECT_EQ(line_feed_pieces(c.text), c.pieces) << ::testing::PrintToString(c.text);
  }
}

// The one normalisation of line endings that CSV cells, folder texts by meaning, XML text and
// the text runner share.
TEST(UnicodeText, WritesEveryLineEndingAsALineFeed) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\nb"},
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"\r\r\n", "\n\n"},
      {"\r", "\n"},
      {"\n\r", "\n\n"},
      {"a\r\r\nb\r", "a\n\nb\n"},
      {"\xC3\xA9\r\n\xE2\x82\xAC\r", "\xC3\xA9\n\xE2\x82\xAC\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_line_feeds(c.text), c.expected) << c.text;
    std::string appended = "x";
    append_with_line_feeds(appended, c.text);
    EXPECT_EQ(appended, "x" + std::string(c.expected)) << c.text;
  }
}

// The JSON, TOML and XML readers' error places. They agree on UTF-8; on other bytes JSON counts
// lead bytes, the others what the decoder replaces.
TEST(UnicodeText, LineAndColumnOfAnOffset) {
  using enum InvalidBytes;
  const struct {
    std::string_view text;
    std::size_t offset;
    LineAndColumn replaced;
    LineAndColumn lead_bytes;
  } cases[] = {
      {"abc", 0, {1, 1}, {1, 1}},
      {"abc", 2, {1, 3}, {1, 3}},
      {"ab\ncd", 3, {2, 1}, {2, 1}},
      {"ab\ncd", 4, {2, 2}, {2, 2}},
      {"ab\ncd", 99, {2, 3}, {2, 3}},
      {"ab\n", 3, {2, 1}, {2, 1}},
      {"", 5, {1, 1}, {1, 1}},
      // A lone CR starts no line; in CR LF the LF does.
      {"a\rb", 2, {1, 3}, {1, 3}},
      {"a\r\nb", 2, {1, 3}, {1, 3}},
      {"a\r\nb", 3, {2, 1}, {2, 1}},
      // Columns count characters, not bytes nor UTF-16 units.
      {"\xC3\xA9x", 2, {1, 2}, {1, 2}},
      {"\xE2\x82\xACx\xF0\x9F\x98\x80y", 8, {1, 4}, {1, 4}},
      // Bytes that are not UTF-8.
      {"\t\xffx", 2, {1, 3}, {1, 3}},
      {"\xE2\x82x", 2, {1, 2}, {1, 2}},
      {"\xE2\x82x", 3, {1, 3}, {1, 3}},
      {"\x80x", 1, {1, 2}, {1, 1}},
      {"\xC0\x80x", 2, {1, 3}, {1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_and_column(c.text, c.offset), c.replaced) << c.text << " at " << c.offset;
    EXPECT_EQ(line_and_column(c.text, c.offset, LeadBytes), c.lead_bytes) << c.text << " at " << c.offset;
  }
}

TEST(UnicodeText, CountsCharactersAndDropsMarks) {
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
  EXPECT_FALSE(read_whole_number<std::uint32_t>("-0"));
  EXPECT_FALSE(read_whole_number<std::uint8_t>("256"));
  EXPECT_FALSE(read_whole_number<std::int32_t>("2147483648"));
  EXPECT_FALSE(read_whole_number<std::uint64_t>("18446744073709551616"));
}

}  // namespace
}  // namespace quorvel::encodings
