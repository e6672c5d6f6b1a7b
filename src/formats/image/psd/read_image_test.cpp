/*
 * Builds tiny Photoshop files from a `Psd` description, reads them back and checks the pixels, the
 * reported facts or the refusal sentence. In the fixture tests the bytes go through a scratch
 * folder, because read_image takes a path, and `outcome` flattens success or failure into one
 * comparable string. The last test skips files and calls transparency_channel directly with
 * hand-made resources and layer facts. Literals that contain zero bytes are built with an explicit
 * length, since a plain literal would end at the first zero.
 */
#include "formats/image/psd/read_image.hpp"

#include <gtest/gtest.h>

#include "formats/image/decoded/image_writers_test_support.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::image_decode::psd {
namespace {

using namespace image_decode::testing;

const std::function<bool()> NEVER = [] { return false; };
const std::string DAMAGED = "the Photoshop file is damaged";
const std::string UNSUPPORTED_MODE =
    "Photoshop images in this color mode or bit depth are not supported for pixel comparison, only RGB, CMYK, "
    "Grayscale, Indexed, and Bitmap images of up to 16 bits per channel";
const std::string NO_COMPOSITE =
    "the Photoshop file was saved without Maximize Compatibility, so it has no composite image to compare; save it "
    "again with Maximize Compatibility turned on";

class PsdReading : public ::testing::Test {
 protected:
  std::expected<DecodedImage, PsdFailure> read(const Psd& psd) {
    return read_image(folder_.write("image.psd", psd.bytes()), NEVER);
  }
  file_io::ScratchFolder folder_;
};

// Each kind other than unsupported gets the damaged prefix, cancellation included; that does not
// arise here because the tests pass NEVER.
std::string outcome(const std::expected<DecodedImage, PsdFailure>& result) {
  if (result) return "(image)";
  const char* kind = result.error().kind == PsdFailure::Kind::unsupported ? "unsupported: " : "damaged: ";
  return kind + result.error().reason;
}

// One pixel of four raw channels.
Psd rgba_pixel(std::string channels) {
  Psd psd;
  psd.channels = 4;
  psd.image = std::move(channels);
  return psd;
}

TEST_F(PsdReading, FourthChannelIsAlphaUnlessLayersSayOtherwise) {
  auto plain = read(rgba_pixel("\x10\x20\x30\x80"));
  ASSERT_TRUE(plain) << outcome(plain);
  EXPECT_EQ(plain->facts.color_type, "RGB with alpha");
  EXPECT_EQ(plain->image.pixels[3], 0x80);
  // The same four channels with a positive layer count: the fourth is now an ordinary extra
  // channel, so the pixel must come out opaque.
  Psd layered = rgba_pixel("\x10\x20\x30\x80");
  layered.layers = layer_count(2);
  auto opaque = read(layered);
  ASSERT_TRUE(opaque) << outcome(opaque);
  EXPECT_EQ(opaque->facts.color_type, "RGB");
  EXPECT_EQ(opaque->image.pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255}));
}

TEST_F(PsdReading, MattingRemovedWhenEveryPixelPasses) {
  // Alpha is 128, so removing white maps 255 to itself and 128 to (128 + 128 - 255) * 255 / 128,
  // about 1.99, which rounds to 2.
  Psd psd = rgba_pixel(std::string("\xFF\x80\x80\x80", 4));
  psd.resources = resource(1057, std::string("\0\0\0\1\1", 5));
  auto result = read(psd);
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->image.pixels, (std::vector<std::uint8_t>{255, 2, 2, 128}));
}

TEST_F(PsdReading, Refusals) {
  struct Case {
    std::string what;
    Psd psd;
    std::string expected;
  };
  Psd lab;
  lab.mode = 9;
  Psd mode5;
  mode5.mode = 5;
  Psd zip;
  zip.compression = 2;
  zip.image = "xx";
  // Differs from the matting test's resource in the last byte alone: 0 there says that the file
  // holds no real composite.
  Psd no_merged;
  no_merged.resources = resource(1057, std::string("\0\0\0\1\0", 5));
  Psd no_image;
  no_image.no_image = true;
  // 300000 is the longest side a PSB may have, so the format accepts it and the comparison size
  // limit has to refuse it. A PSD stops at 30000, so 30001 below is damage instead.
  Psd psb;
  psb.version = 2;
  psb.width = 300000;
  Psd too_wide;
  too_wide.width = 30001;
  Psd cut;
  cut.image = "\x01";
  // Each row is two pixels wide and declares two packed bytes, but the first row's header byte 2
  // asks for three literal bytes.
  Psd overshoot;
  overshoot.compression = 1;
  overshoot.width = 2;
  overshoot.channels = 3;
  overshoot.image = std::string("\0\x02\0\x02\0\x02", 6) + std::string("\x02\x01\x02", 3) + "\x01\x01\x01\x01\x01\x01";
  Psd thirty_two;
  thirty_two.depth = 32;
  const Case cases[] = {
      {"lab", lab, "unsupported: " + UNSUPPORTED_MODE},
      {"mode 5", mode5, "damaged: " + DAMAGED},
      {"zip", zip,
       "unsupported: the Photoshop file's composite image is compressed in a way that is not supported for pixel "
       "comparison"},
      {"no merged data", no_merged, "damaged: " + NO_COMPOSITE},
      {"no image data", no_image, "damaged: " + NO_COMPOSITE},
      {"psb side", psb,
       "damaged: the image's header gives it a size of 300000\u00d71 pixels; pixel comparison is limited to 120 "
       "megapixels and 65535 pixels per side"},
      {"psd side", too_wide, "damaged: " + DAMAGED},
      {"cut", cut, "damaged: the Photoshop file is cut short"},
      {"run overshoots", overshoot, "damaged: " + DAMAGED},
      {"32 bits", thirty_two, "unsupported: " + UNSUPPORTED_MODE},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(read(c.psd)), c.expected) << c.what;
  // Photoshop by name but PNG by content: the reader goes by the signature, not the extension.
  EXPECT_EQ(outcome(read_image(folder_.write("png.psd", "\x89PNG\r\n\x1a\n"), NEVER)), "damaged: " + DAMAGED);
}

TEST_F(PsdReading, SamplesOfEachMode) {
  Psd grey;
  grey.mode = 1;
  grey.channels = 1;
  grey.depth = 16;
  grey.width = 2;
  // Big-endian 16-bit samples: 0x8000 becomes 128 and 0xFFFF becomes 255.
  grey.image = std::string("\x80\x00\xFF\xFF", 4);
  auto g = read(grey);
  ASSERT_TRUE(g) << outcome(g);
  EXPECT_EQ(g->image.pixels, (std::vector<std::uint8_t>{128, 128, 128, 255, 255, 255, 255, 255}));
  EXPECT_EQ(g->facts.bit_depth, 16);

  Psd bitmap;
  bitmap.mode = 0;
  bitmap.channels = 1;
  bitmap.depth = 1;
  bitmap.width = 8;
  // The leftmost pixel is the highest bit, and a set bit is black. Indexes 4 and 28 below are the
  // red bytes of the second and the eighth pixel.
  bitmap.image = "\x80";
  auto b = read(bitmap);
  ASSERT_TRUE(b) << outcome(b);
  EXPECT_EQ(b->image.pixels[0], 0);
  EXPECT_EQ(b->image.pixels[4], 255);
  EXPECT_EQ(b->image.pixels[28], 255);

  Psd indexed;
  indexed.mode = 2;
  indexed.channels = 1;
  indexed.width = 2;
  // The palette is planar: 256 reds, then 256 greens, then 256 blues, so entry 5 has its parts at
  // 5, 261 and 517. Resource 1047 names entry 5 as transparent, which keeps its color but gets
  // alpha 0.
  indexed.mode_data = std::string(768, '\0');
  indexed.mode_data[5] = '\x11';
  indexed.mode_data[256 + 5] = '\x22';
  indexed.mode_data[512 + 5] = '\x33';
  indexed.resources = resource(1047, std::string("\0\x05", 2));
  indexed.image = std::string("\x05\x00", 2);
  auto i = read(indexed);
  ASSERT_TRUE(i) << outcome(i);
  EXPECT_EQ(i->image.pixels, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0, 0, 0, 0, 255}));

  Psd cmyk;
  cmyk.mode = 4;
  cmyk.channels = 4;
  // CMYK samples are stored inverted, 255 meaning no ink. Red is 255 * 128 / 255 = 128, green 128
  // * 128 / 255 = 64, and blue 0.
  cmyk.image = std::string("\xFF\x80\x00\x80", 4);
  auto c = read(cmyk);
  ASSERT_TRUE(c) << outcome(c);
  EXPECT_EQ(c->image.pixels, (std::vector<std::uint8_t>{128, 64, 0, 255}));
  EXPECT_EQ(c->notes.size(), 1U);
}

TEST_F(PsdReading, RunLengthRowsWithBytesLeftOver) {
  Psd psd;
  psd.compression = 1;
  // Header byte 0xFF repeats the next byte 257 - 255 = 2 times, which fills the row; the third
  // byte must be skipped by the row's declared length of 3, or the next channel would start in the
  // wrong place.
  psd.width = 2;
  psd.channels = 3;
  // Each row: a run of two bytes, then a byte the row no longer needs.
  psd.image = std::string("\0\x03\0\x03\0\x03", 6) + std::string("\xFF\x07\x01", 3) + std::string("\xFF\x08\x01", 3) +
              std::string("\xFF\x09\x01", 3);
  auto result = read(psd);
  ASSERT_TRUE(result) << outcome(result);
  EXPECT_EQ(result->image.pixels, (std::vector<std::uint8_t>{7, 8, 9, 255, 7, 8, 9, 255}));
}

TEST(Transparency, ChannelByIdentifiersAndLayers) {
  Resources none;
  LayerFacts no_layers;
  EXPECT_EQ(transparency_channel(4, ColorMode::rgb, none, no_layers), 3);
  EXPECT_EQ(transparency_channel(3, ColorMode::rgb, none, no_layers), std::nullopt);
  EXPECT_EQ(transparency_channel(2, ColorMode::indexed, none, no_layers), std::nullopt);
  // A negative layer count marks the first channel after the colors as transparency, even though
  // no identifier here is 0.
  LayerFacts negative{std::int16_t{-1}, false};
  Resources ids;
  ids.alpha_identifiers = std::vector<std::uint32_t>{5};
  EXPECT_EQ(transparency_channel(5, ColorMode::rgb, ids, negative), 3);
  EXPECT_EQ(transparency_channel(5, ColorMode::rgb, ids, no_layers), std::nullopt);
  // Identifier 0 marks transparency. The expected 5 fits identifiers lined up with the last
  // channels: 6 channels - 2 identifiers + position 1.
  ids.alpha_identifiers = std::vector<std::uint32_t>{7, 0};
  EXPECT_EQ(transparency_channel(6, ColorMode::rgb, ids, no_layers), 5);
}

}  // namespace
}  // namespace quorvel::comparison::image_decode::psd
