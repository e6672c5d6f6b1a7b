/*
 * Pins down which offset and region texts are accepted, the exact message for each kind of
 * refusal, and the order in which limits are reported. The parser tests use option-style and
 * key-style names, as the name becomes the start of the message. The last test calls
 * validate_image_options directly with ready-made regions.
 */
#include "engines/binary/image_options.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace quorvel::comparison::binary {
namespace {

using domain::ImageIgnoreRegion;

TEST(ImageOffset, TwoTrimmedWholeNumbers) {
  EXPECT_EQ(parse_image_offset("--image-offset", " 3 , -2 "), (ImageOffset{3, -2}));
  EXPECT_EQ(parse_image_offset("--image-offset", "16384,-16384"), (ImageOffset{16384, -16384}));
  // The escape takes exactly four hex digits, so the second piece is an ideographic space (U+3000)
  // followed by 0: trimming covers more than ASCII white space.
  EXPECT_EQ(parse_image_offset("--image-offset", "+1,\u30000"), (ImageOffset{1, 0}));
  // 2147483648 is one more than a 32-bit signed number holds, so it is refused as unreadable and
  // not as over the limit.
  for (const char* refused : {"3,-2,1", "3", "3;2", "3.5,2", "+,2", ",2", "", "2147483648,0", "-,1", "+-1,0"}) {
    const auto offset = parse_image_offset("--image-offset", refused);
    ASSERT_FALSE(offset) << refused;
    EXPECT_EQ(offset.error(), "--image-offset must be DX,DY in whole pixels, such as 3,-2 (received \"" +
                                  std::string(refused) + "\")");
  }
}

TEST(ImageOffset, LimitIsNamed) {
  const auto offset = parse_image_offset("imageOffset", "16385,0");
  ASSERT_FALSE(offset);
  EXPECT_EQ(offset.error(), "imageOffset: The image offset is limited to 16384 pixels in each direction");
  // The lowest 32-bit value still reads as a number, so it has to reach the limit check and fail
  // there.
  const auto lowest = parse_image_offset("imageOffset", "0,-2147483648");
  ASSERT_FALSE(lowest);
  EXPECT_EQ(lowest.error(), "imageOffset: The image offset is limited to 16384 pixels in each direction");
}

TEST(IgnoreRegion, FourTrimmedNumbers) {
  EXPECT_EQ(parse_ignore_region("--ignore-region", "10,20,200,40"), (ImageIgnoreRegion{10, 20, 200, 40}));
  EXPECT_EQ(parse_ignore_region("--ignore-region", "-5, -5, +10, 4294967295"),
            (ImageIgnoreRegion{-5, -5, 10, 4294967295u}));
  // Width and height are read as unsigned: -1 is refused although a corner may be negative, and
  // 4294967296 is one past the largest size.
  for (const char* refused : {"10,20,-1,40", "10,20,200", "10,20,200,40,1", "a,b,c,d", "10,20,4294967296,1"}) {
    const auto region = parse_ignore_region("--ignore-region", refused);
    ASSERT_FALSE(region) << refused;
    EXPECT_EQ(region.error(), "--ignore-region must be X,Y,WIDTH,HEIGHT in whole pixels of the left image, such as "
                              "10,20,200,40 (received \"" + std::string(refused) + "\")");
  }
  const auto empty = parse_ignore_region("ignoreRegions", "10,20,0,40");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "ignoreRegions \"10,20,0,40\" must be at least 1 pixel wide and high");
}

TEST(ImageOptionLimits, FirstBrokenLimitInOrder) {
  // These options break all three limits at once, and the count is reported because it is tested
  // first.
  const std::vector<ImageIgnoreRegion> too_many(101, ImageIgnoreRegion{0, 0, 0, 0});
  EXPECT_EQ(validate_image_options(too_many, 99999, 0), "An image comparison takes at most 100 ignore regions");
  const std::vector<ImageIgnoreRegion> hundred(100, ImageIgnoreRegion{0, 0, 1, 1});
  EXPECT_EQ(validate_image_options(hundred, 16384, -16384), std::nullopt);
  // Both regions are empty; the message names the corner of the first.
  const std::vector<ImageIgnoreRegion> empty = {{0, 0, 5, 0}, {3, 4, 0, 0}};
  EXPECT_EQ(validate_image_options(empty, 0, 0), "The ignore region at 0,0 must be at least 1 pixel wide and high");
  EXPECT_EQ(validate_image_options({}, 0, 16385), "The image offset is limited to 16384 pixels in each direction");
}

}  // namespace
}  // namespace quorvel::comparison::binary
