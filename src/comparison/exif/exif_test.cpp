/*
 * Tests the EXIF reader on small blocks built by hand, covering both byte orders, the optional
 * prefix, blocks that yield no orientation, and lookups by context.
 */
#include "comparison/exif/exif.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::comparison::exif {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A block with one directory of one SHORT field, in either byte order.
std::vector<std::uint8_t> block(bool big, std::uint16_t tag, std::uint16_t value, std::string_view prefix = {}) {
  // After any prefix the block takes 26 bytes: 8 of header, 2 of entry count, 12 of entry and 4 of
  // zeros.
  std::string out(prefix);
  const auto put16 = [&](std::uint16_t v) {
    out += big ? static_cast<char>(v >> 8) : static_cast<char>(v & 0xFF);
    out += big ? static_cast<char>(v & 0xFF) : static_cast<char>(v >> 8);
  };
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(big ? v >> (24 - 8 * i) & 0xFF : v >> (8 * i) & 0xFF);
  };
  out += big ? "MM" : "II";
  put16(42);
  // The directory starts right after the 8-byte header.
  put32(8);
  put16(1);
  put16(tag);
  // Type 3 is SHORT, with a count of one.
  put16(3);
  put32(1);
  put16(value);
  // Fills the rest of the entry's four-byte value slot.
  put16(0);
  put32(0);
  return bytes(out);
}

TEST(Exif, OrientationInEitherByteOrder) {
  EXPECT_EQ(orientation_of(block(true, 0x0112, 6)), 6);
  EXPECT_EQ(orientation_of(block(false, 0x0112, 8)), 8);
  // The explicit length keeps the two zero bytes, where a plain literal would stop at the first.
  EXPECT_EQ(orientation_of(block(false, 0x0112, 3, std::string_view("Exif\0\0", 6))), 3);
}

TEST(Exif, NothingFromOddBlocks) {
  // 9 is just above the highest orientation, 8.
  EXPECT_EQ(orientation_of(block(true, 0x0112, 9)), std::nullopt);
  EXPECT_EQ(orientation_of(block(true, 0x0110, 6)), std::nullopt);
  EXPECT_EQ(orientation_of(bytes("MM\0*")), std::nullopt);
  EXPECT_EQ(orientation_of(bytes("not exif at all")), std::nullopt);
  auto pointing_away = block(true, 0x0112, 6);
  // Byte 7 is the low byte of the big-endian directory offset, so 8 becomes 200 in a block of 26
  // bytes.
  pointing_away[7] = static_cast<std::uint8_t>(200);  // the directory lies past the end
  EXPECT_EQ(orientation_of(pointing_away), std::nullopt);
}

TEST(Exif, FieldsByContext) {
  const auto read = Block::read(block(false, 0x0112, 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->number(Context::primary, 0x0112), 1U);
  // The block has no EXIF pointer, so that context stays empty.
  EXPECT_EQ(read->number(Context::exif, 0x0112), std::nullopt);
}

}  // namespace
}  // namespace quorvel::comparison::exif
