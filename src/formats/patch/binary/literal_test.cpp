/*
 * Checks the literal writer and reader against each other, and both against fixed expectations for
 * line letters, line lengths, refused input and known ids. Two helpers take a written block apart
 * into the size text and the data lines that read_literal wants; the data lines are views, so the
 * block must outlive them. Noise comes from fixed seeds, which gives each run the same bytes.
 */
#include "formats/patch/binary/literal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quorvel::patch::binary {
namespace {

std::vector<std::string_view> literal_data_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  // Drops the "literal N" line. The loop relies on every line ending in "\n", as literal writes
  // them: without one, `end + 1` would wrap to zero and the block would never shrink.
  block.remove_prefix(block.find('\n') + 1);
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    if (line.empty()) break;
    lines.push_back(line);
    block.remove_prefix(end + 1);
  }
  return lines;
}

// 8 is the length of "literal ". For "literal 12" the line break is at 10, so two characters are
// taken.
std::string literal_size_text(std::string_view block) {
  return std::string(block.substr(8, block.find('\n') - 8));
}

std::string noise_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xFFU);
  return out;
}

TEST(BinaryLiteral, RoundTripsBytesOfManySizes) {
  // Noise of 70000 bytes fills more than 1,300 lines, while the same count of "x" shrinks to far
  // fewer, so both long and short blocks are read back.
  for (std::size_t count : {0U, 1U, 3U, 4U, 5U, 51U, 52U, 53U, 1000U, 70000U}) {
    for (const std::string& bytes : {noise_bytes(count, 7), std::string(count, 'x')}) {
      const std::string block = literal(bytes);
      ASSERT_TRUE(block.starts_with("literal " + std::to_string(count) + "\n"));
      ASSERT_TRUE(block.ends_with("\n\n"));
      const auto lines = literal_data_lines(block);
      ASSERT_FALSE(lines.empty()) << "even empty input has the line of its empty stream";
      const auto back = read_literal(literal_size_text(block), lines);
      ASSERT_TRUE(back.has_value()) << count;
      EXPECT_EQ(*back, bytes);
    }
  }
}

TEST(BinaryLiteral, LengthCharactersFollowTheCompressedBytes) {
  // Noise does not compress, so its compressed size grows with it: every line length shows up.
  bool saw_z = false, saw_a = false, saw_z_then_a = false;
  for (std::size_t count = 0; count < 80; ++count) {
    const std::string block = literal(noise_bytes(count, 11));
    const auto lines = literal_data_lines(block);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const char c = lines[i].front();
      // "Z" sorts before "a", so one comparison tells the two ranges apart.
      const std::size_t length = c <= 'Z' ? static_cast<std::size_t>(c - 'A' + 1) : static_cast<std::size_t>(c - 'a' + 27);
      // A length of 27 takes 7 groups, so the line has 1 + 35 = 36 characters.
      EXPECT_EQ(lines[i].size(), 1 + (length + 3) / 4 * 5);
      if (i + 1 < lines.size()) EXPECT_EQ(c, 'z');
    }
    // The three flags stand for streams of 26, 27 and 53 bytes: the last upper-case letter, the
    // first lower-case one, and the first stream that needs a second line.
    if (lines.size() == 1 && lines[0].front() == 'Z') saw_z = true;
    if (lines.size() == 1 && lines[0].front() == 'a') saw_a = true;
    if (lines.size() == 2 && lines[0].front() == 'z' && lines[1].front() == 'A') saw_z_then_a = true;
  }
  EXPECT_TRUE(saw_z);
  EXPECT_TRUE(saw_a);
  EXPECT_TRUE(saw_z_then_a);
}

TEST(BinaryLiteral, PartialGroupsArePaddedWithZeroBytes) {
  // Every started group of four bytes takes five characters; the padding is not read back.
  for (std::size_t count = 1; count < 12; ++count) {
    const std::string bytes = noise_bytes(count, 3);
    const std::string block = literal(bytes);
    const auto lines = literal_data_lines(block);
    ASSERT_EQ(lines.size(), 1U);
    // Reads the letter as upper case, which holds for streams of up to 26 bytes.
    const std::size_t length = static_cast<std::size_t>(lines[0].front() - 'A' + 1);
    EXPECT_EQ(lines[0].size(), 1 + (length + 3) / 4 * 5);
    EXPECT_EQ(read_literal(literal_size_text(block), lines), bytes);
  }
}

TEST(BinaryLiteral, MalformedBlocksGiveNothing) {
  const std::string bytes = "some bytes that compress";
  const std::string block = literal(bytes);
  const auto lines = literal_data_lines(block);
  const std::string size = literal_size_text(block);
  ASSERT_EQ(lines.size(), 1U);
  const std::string line(lines[0]);

  struct Case {
    const char* name;
    std::string size;
    std::string line;
  };
  std::string with_quote = line;
  // The quote character is not one of the 85 digits; index 3 lies in the first group.
  with_quote[3] = '"';
  std::string too_big = line;
  // "~" is the highest digit, 84, so five of them give 4,437,053,124, above the 32-bit maximum of
  // 4,294,967,295.
  too_big.replace(1, 5, "~~~~~");
  // Each case spoils either the size or the line and keeps the other valid, so a refusal comes
  // from that one change.
  const std::vector<Case> cases = {
      {"one character short", size, line.substr(0, line.size() - 1)},
      {"a character outside the alphabet", size, with_quote},
      {"a group above 32 bits", size, too_big},
      {"a lone plus", "+", line},
      {"a minus", "-1", line},
      {"another size", std::to_string(bytes.size() + 1), line},
      {"a smaller size", std::to_string(bytes.size() - 1), line},
      {"a length character outside the letters", size, "0" + line.substr(1)},
      {"an empty line", size, ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> data = {c.line};
    EXPECT_FALSE(read_literal(c.size, data).has_value()) << c.name;
  }
  const std::vector<std::string_view> data = {line};
  EXPECT_TRUE(read_literal("+" + size, data).has_value()) << "a leading plus is allowed";
}

TEST(BinaryLiteral, DeclaredSizesBeyondTheLimitAreRefusedBeforeReading) {
  const std::string block = literal("abc");
  const auto lines = literal_data_lines(block);
  // One above the limit, then the largest 64-bit number, then the first number that no longer
  // parses into 64 bits.
  EXPECT_FALSE(read_literal("67108865", lines).has_value());
  EXPECT_FALSE(read_literal("18446744073709551615", lines).has_value());
  EXPECT_FALSE(read_literal("18446744073709551616", lines).has_value());
  EXPECT_FALSE(read_literal("3", lines, 2).has_value()) << "a caller's smaller budget holds too";
  // The limit is inclusive: three bytes pass a budget of three.
  EXPECT_TRUE(read_literal("3", lines, 3).has_value());
}

TEST(BinaryLiteral, BlobIdsAreGitsObjectIds) {
  EXPECT_EQ(blob_id(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(blob_id("hello\n"), "ce013625030ba8dba906f756967f9e9ca394464a");
  // The string is built with its length because it starts with a zero byte, which would otherwise
  // end it.
  EXPECT_EQ(blob_id(std::string("\0\1\2", 3)).size(), 40U);
}

}  // namespace
}  // namespace quorvel::patch::binary
