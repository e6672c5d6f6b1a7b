/*
 * Pins the exact results of the size limits, the scaler, the alpha helpers, the RGBA conversion
 * and the Exif turning, so a change of rounding or of a limit shows up here. Each test builds its
 * own buffers in memory and calls the functions directly. The only state that outlives a test is
 * the thread's FULL_SIZE flag, which the test that sets it has to put back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "formats/image/decoded/limits.hpp"
#include "formats/image/decoded/pixels.hpp"

namespace quorvel::comparison::image_decode {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(ComparisonSize, ScalesOnlyWhatIsOverTheLimits) {
  struct Case {
    Size in;
    std::optional<Size> out;
  };
  // 4096 by 4096 and 16384 by 1024 both hold exactly 16,777,216 pixels, the largest area that
  // passes. 4097 by 4096 is scaled by the area bound, about 0.968, and 20000 by 100 by the side
  // bound, 0.768. A side that would round down to 0 stays at 1.
  const Case cases[] = {
      {{4096, 4096}, std::nullopt},     {{16384, 1024}, std::nullopt},   {{4097, 4096}, Size{3966, 3965}},
      {{20000, 100}, Size{15360, 76}},  {{1, 20000}, Size{1, 15360}},   {{10000, 10000}, Size{3965, 3965}},
      {{16385, 1}, Size{15360, 1}},     {{8000, 6000}, Size{4579, 3434}}, {{12000, 9000}, Size{4579, 3434}},
  };
  for (const Case& c : cases) EXPECT_EQ(comparison_size(c.in.first, c.in.second), c.out) << c.in.first << "x" << c.in.second;
}

TEST(SizeLimits, EdgesPassAndOneMoreRefuses) {
  // An empty result means accepted. 65535 by 1831 is 119,994,585 pixels, just inside the area
  // limit, and 12000 by 10001 is 12,000 pixels over it.
  EXPECT_FALSE(validate_source(65535, 1831));
  EXPECT_EQ(validate_source(12000, 10001),
            "the image's header gives it a size of 12000\u00d710001 pixels; pixel comparison is limited to 120 "
            "megapixels and 65535 pixels per side");
  EXPECT_TRUE(validate_source(65536, 1));
  EXPECT_FALSE(validate_frame(8192, 8192));
  EXPECT_EQ(validate_frame(8193, 8192),
            "the image's header gives it a size of 8193\u00d78192 pixels; pixel comparison is limited to 67 "
            "megapixels and 65535 pixels per side");
  EXPECT_FALSE(validate_canvas(16384, 1024));
  EXPECT_EQ(validate_canvas(16385, 1),
            "the decoded image is 16385\u00d71; pixel comparison is limited to 16 megapixels and 16384 pixels per side");
  EXPECT_TRUE(validate_canvas(4097, 4096));
}

TEST(Alpha, PremultiplyAndBack) {
  std::vector<std::uint8_t> px = {255, 128, 0, 128, 10, 20, 30, 0, 7, 8, 9, 255};
  premultiply(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{128, 64, 0, 128, 0, 0, 0, 0, 7, 8, 9, 255}));
  unpremultiply(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 128, 0, 128, 0, 0, 0, 0, 7, 8, 9, 255}));
  // Colour above its alpha cannot be restored: (200 * 255 + 50) / 100 is 510, which is capped at
  // 255.
  std::vector<std::uint8_t> high = {200, 0, 0, 100};
  unpremultiply(high);
  EXPECT_EQ(high[0], 255);
}

TEST(Scaling, ExactSizeAndFlatColourKept) {
  for (Sample sample : {Sample::u8, Sample::u16, Sample::f32}) {
    PixelBuffer image{300, 200, 3, sample, {}};
    image.bytes.resize(image.row_size() * image.height);
    for (std::size_t i = 0; i < image.bytes.size(); i += image.sample_size()) {
      if (sample == Sample::u8) image.bytes[i] = 77;
      if (sample == Sample::u16) {
        const std::uint16_t v = 40000;
        std::memcpy(&image.bytes[i], &v, 2);
      }
      if (sample == Sample::f32) {
        const float v = 0.25F;
        std::memcpy(&image.bytes[i], &v, 4);
      }
    }
    const PixelBuffer small = scaled(image, 97, 31);
    ASSERT_EQ(small.width, 97U);
    ASSERT_EQ(small.height, 31U);
    ASSERT_EQ(small.bytes.size(), small.row_size() * 31);
    // The first and last pixels sit in corners, where the filter is cut off and its weights have
    // to be brought back to a sum of 1.
    EXPECT_EQ(std::memcmp(small.bytes.data(), image.bytes.data(), image.pixel_size()), 0);
    EXPECT_EQ(std::memcmp(small.bytes.data() + small.bytes.size() - image.pixel_size(),
                          image.bytes.data(), image.pixel_size()), 0);
  }
}

TEST(Scaling, TranslucentImageIsPremultipliedAroundTheResize) {
  DecodedImage decoded;
  decoded.image = RgbaImage{16385, 2, std::vector<std::uint8_t>(16385 * 2 * 4, 0)};
  // A row has an odd number of pixels, so the second row starts with a transparent one and the two
  // rows form a checkerboard. Averaging them without premultiplying would give a red near 128.
  for (std::size_t i = 0; i < decoded.image.pixels.size(); i += 8) {
    decoded.image.pixels[i] = 255;  // opaque red, then fully transparent black
    decoded.image.pixels[i + 3] = 255;
  }
  fit_for_comparison(decoded);
  EXPECT_EQ(decoded.image.width, 15360U);
  EXPECT_EQ(decoded.image.height, 1U);
  EXPECT_EQ(decoded.scaled_from, (Size{16385, 2}));
  // Colour is not pulled towards the black of the transparent pixels.
  EXPECT_GE(decoded.image.pixels[100 * 4], 250);
  // Left on, the flag would stop later tests on this thread from scaling, so it is cleared before
  // the expectations run.
  FULL_SIZE = true;
  DecodedImage full;
  full.image = RgbaImage{16385, 1, std::vector<std::uint8_t>(16385 * 4, 255)};
  fit_for_comparison(full);
  FULL_SIZE = false;
  EXPECT_EQ(full.image.width, 16385U);
  EXPECT_FALSE(full.scaled_from);
}

TEST(Conversion, FloatsClipAndNoteBrighterThanWhite) {
  const float values[] = {2.0F, std::numeric_limits<float>::infinity(), 0.5F, 1.0F};
  PixelBuffer image{1, 1, 4, Sample::f32, std::vector<std::uint8_t>(16)};
  std::memcpy(image.bytes.data(), values, 16);
  std::vector<std::string> notes;
  const RgbaImage out = to_rgba(std::move(image), notes);
  // 2.0 clips to 255, infinity becomes 0, linear 0.5 is 188 in sRGB, and the fourth sample is
  // alpha.
  EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{255, 0, 188, 255}));
  EXPECT_EQ(notes, std::vector<std::string>{HIGH_DYNAMIC_RANGE_NOTE});
  std::vector<std::string> none;
  // Holds infinity, 0.5 and 1.0: none is a finite value above 1, so no note is added.
  PixelBuffer infinite{1, 1, 3, Sample::f32, std::vector<std::uint8_t>(12)};
  std::memcpy(infinite.bytes.data(), values + 1, 12);
  to_rgba(std::move(infinite), none);
  EXPECT_TRUE(none.empty());
}

TEST(Conversion, GreyAndSixteenBits) {
  PixelBuffer grey{2, 1, 2, Sample::u16, std::vector<std::uint8_t>(8)};
  const std::uint16_t v[] = {0x8000, 0xFFFF, 0xFFFF, 0};
  std::memcpy(grey.bytes.data(), v, 8);
  std::vector<std::string> notes;
  EXPECT_EQ(to_rgba(std::move(grey), notes).pixels, (std::vector<std::uint8_t>{128, 128, 128, 255, 255, 255, 255, 0}));
}

TEST(Orientation, EveryExifOrientation) {
  // 3 wide, 2 high, one byte a pixel: a b c / d e f.
  const std::vector<std::uint8_t> src = {'a', 'b', 'c', 'd', 'e', 'f'};
  const std::pair<int, std::string> cases[] = {{1, "abcdef"}, {2, "cbafed"}, {3, "fedcba"}, {4, "defabc"},
                                                {5, "adbecf"}, {6, "daebfc"}, {7, "fcebda"}, {8, "cfbead"}};
  for (const auto& [o, expected] : cases) {
    PixelBuffer image{3, 2, 1, Sample::u8, src};
    const PixelBuffer out = oriented(std::move(image), static_cast<std::uint8_t>(o));
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), expected) << o;
    // Orientations 5 to 8 swap the sides, so the 3 by 2 image comes out 2 wide.
    EXPECT_EQ(out.width, o >= 5 ? 2U : 3U);
  }
}

}  // namespace
}  // namespace quorvel::comparison::image_decode
