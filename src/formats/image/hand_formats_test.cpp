/*
 * Decodes small image files spelled out byte by byte, so that the expected pixels can be worked
 * out by hand. The fixture writes the bytes into a scratch folder under a given name and passes
 * the resulting path to the decoder. Tables of cases cover the decoded pixels and the reasons
 * given for cut or damaged files, while an icon is put together field by field.
 */
#include <gtest/gtest.h>

#include "formats/image/decode.hpp"
#include "formats/image/decode_test_support.hpp"
#include "formats/image/decoded/image_writers_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::image_decode {
namespace {

using namespace testing;
using Pixels = std::vector<std::uint8_t>;


// Patches the two little-endian header fields that depend on the palette: the offset of the pixel
// data at byte 10 and the number of colours at byte 46. An 8-byte palette gives 54 + 8 = 62 and 8
// / 4 = 2; an empty one gives 54 and 0.
std::string bitmap(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression, const std::string& palette,
                   const std::string& data) {
  std::string out = bitmap_header(w, h, bits, compression) + palette + data;
  const std::uint32_t offset = static_cast<std::uint32_t>(54 + palette.size());
  const auto colours = static_cast<std::uint32_t>(palette.size() / 4);
  for (int i = 0; i < 4; ++i) {
    out[10 + i] = static_cast<char>(offset >> (8 * i) & 0xFF);
    out[46 + i] = static_cast<char>(colours >> (8 * i) & 0xFF);
  }
  return out;
}

class HandFormats : public ::testing::Test {
 protected:
  DecodeResult decode_bytes(std::string_view name, std::string_view bytes) {
    return decode(folder_.write(name, bytes), 0, NEVER);
  }
  file_io::ScratchFolder folder_;
};

TEST_F(HandFormats, DecodedPixels) {
  struct Case {
    std::string name;
    std::string bytes;
    Pixels pixels;
    std::string color_type;
  };
  const std::string palette("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);  // red, green (as BGRx)
  std::string sixteen("P5 2 1 65535\n", 13);
  // The samples are 16-bit and big-endian: 0x8000 of 65535 scales to just over 127.5, so 128 is
  // expected.
  sixteen += std::string("\x80\x00\xFF\xFF", 4);
  // Strings that hold zero bytes carry a length, as a plain literal would end at the first zero.
  // Bitmap rows are stored bottom first, in BGR and padded to 4 bytes, so the second row's 4 5 6
  // becomes the top pixel 6 5 4. In the run-length bitmap, 03 01 is three pixels of index 1 and 00
  // 01 ends the image.
  const Case cases[] = {
      {"bottom-up.bmp", bitmap(1, 2, 24, 0, "", std::string("\x01\x02\x03\0\x04\x05\x06\0", 8)),
       {6, 5, 4, 255, 3, 2, 1, 255}, "RGB"},
      {"palette.bmp", bitmap(2, 1, 8, 0, palette, std::string("\x01\x00\0\0", 4)), {0, 255, 0, 255, 255, 0, 0, 255}, "Indexed"},
      {"rle.bmp", bitmap(3, 1, 8, 1, palette, std::string("\x03\x01\x00\x01", 4)),
       {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255}, "Indexed"},
      {"p1.pbm", "P1\n2 1\n10\n", {0, 0, 0, 255, 255, 255, 255, 255}, "Grayscale"},
      {"p2.pgm", "P2 2 1 4 0 4", {0, 0, 0, 255, 255, 255, 255, 255}, "Grayscale"},
      {"p3.ppm", "P3 1 1 255 # comment\n1 2 3", {1, 2, 3, 255}, "RGB"},
      {"p4.pbm", std::string("P4 3 1\n\xA0", 8), {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}, "Grayscale"},
      {"p5.pgm", sixteen, {128, 128, 128, 255, 255, 255, 255, 255}, "Grayscale"},
      {"p6.ppm", "P6 1 1 255\nabc", {'a', 'b', 'c', 255}, "RGB"},
      {"p7.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabcd", {'a', 'b', 'c', 'd'},
       "RGB with alpha"},
      {"true.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x18\x20", 18) + "\x01\x02\x03\x04\x05\x06",
       {3, 2, 1, 255, 6, 5, 4, 255}, "RGB"},
      {"rle.tga", std::string("\0\0\x0A\0\0\0\0\0\0\0\0\0\x03\0\x01\0\x20\x20", 18) + "\x82\x01\x02\x03\x80",
       {3, 2, 1, 128, 3, 2, 1, 128, 3, 2, 1, 128}, "RGB with alpha"},
      {"image.hdr", std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n") + std::string("\x80\x40\x00\x81", 4),
       {255, 188, 0, 255}, "RGB (floating point)"},
  };
  for (const Case& c : cases) {
    const auto result = decode_bytes(c.name, c.bytes);
    ASSERT_TRUE(result) << c.name << ": " << reason_of(result);
    EXPECT_EQ(result->image.pixels, c.pixels) << c.name;
    EXPECT_EQ(result->facts.color_type, c.color_type) << c.name;
  }
}

TEST_F(HandFormats, IconBitmapWithItsMask) {
  // A 2 × 1 icon of 24-bit colours; its mask makes the second pixel transparent.
  std::string dib = bitmap_header(2, 2, 24, 0).substr(14);
  // The header above gives height 2 for one visible row, because an icon counts the mask's rows
  // too; its first 14 bytes are dropped, as an icon stores no bitmap file header.
  dib += std::string("\x01\x02\x03\x04\x05\x06\0\0", 8);  // one colour row
  // Mask bits run from the highest down, so 0x40 marks only the second pixel.
  dib += std::string("\x40\0\0\0", 4);                     // one mask row
  std::string icon;
  put16le(icon, 0);
  put16le(icon, 1);
  put16le(icon, 1);
  icon += "\x02\x01";
  icon.append(2, '\0');
  put16le(icon, 1);
  put16le(icon, 24);
  put32le(icon, static_cast<std::uint32_t>(dib.size()));
  // The image data starts after the 6-byte icon header and one 16-byte directory entry.
  put32le(icon, 22);
  icon += dib;
  const auto result = decode_bytes("icon.ico", icon);
  ASSERT_TRUE(result) << reason_of(result);
  EXPECT_EQ(result->image.pixels, (Pixels{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST_F(HandFormats, CutShortAndDamaged) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // The first file promises 4 × 4 × 3 = 48 bytes and holds 3, which counts as cut short; a width
  // of 0 is damage instead, and its reason says PBM even for a .ppm name.
  const Case cases[] = {
      {"cut.ppm", "P6 4 4 255\nabc", CUT},
      {"cut.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x18\x20", 18) + "\x01", CUT},
      {"bad.ppm", "P6 0 4 255\n", "it is not a readable PBM image"},
      {"cut.hdr", "#?RADIANCE\n\n-Y 2 +X 2\n\x01", CUT},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_of(decode_bytes(c.name, c.bytes)), c.reason) << c.name;
}

}  // namespace
}  // namespace quorvel::comparison::image_decode
