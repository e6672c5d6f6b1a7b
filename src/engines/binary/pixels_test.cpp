/*
 * Tests the pixel comparison and its helpers: canvas placement, the difference rule, preview
 * colours, regions, the full-size check and PNG encoding. Most cases build small flat images with
 * filled and set_pixel and run them through compare_decoded, often by way of compared, which also
 * expects a Compared outcome. The full-size cases pass in their own callbacks and decoders, so
 * they can check what was asked, in which order and on how many threads. Only the preview round
 * trip writes files, into a scratch folder.
 */
#include "engines/binary/pixels.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engines/binary/front.hpp"
#include "engines/binary/previews.hpp"
#include "engines/binary/regions.hpp"
#include "formats/image/decode.hpp"
#include "base/file_io/scratch_test_support.hpp"

namespace quorvel::comparison::binary {
namespace {

using domain::ImageDifferenceBounds;
using image_decode::DecodedImage;
using image_decode::RgbaImage;

// Rows follow each other without padding, four bytes to a pixel, which is the layout set_pixel
// counts on.
RgbaImage filled(std::uint32_t width, std::uint32_t height, Rgba colour) {
  RgbaImage image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
  return image;
}

// The point must lie inside the image, as nothing checks it here. In an image 5 wide, (1, 1) is
// pixel 6 and starts at byte 24.
void set_pixel(RgbaImage& image, std::uint32_t x, std::uint32_t y, Rgba colour) {
  std::copy(colour.begin(), colour.end(), image.pixels.begin() + (std::size_t{y} * image.width + x) * 4);
}

// Without a scaled_from the image counts as decoded at full size, so the full-size check is not
// asked for.
DecodedImage decoded(RgbaImage image) { return DecodedImage{std::move(image), {}, {}, std::nullopt}; }

PixelDiff compared(RgbaImage left, RgbaImage right, const BinaryCompareOptions& options = {},
                   const PixelRequest& request = {}) {
  PixelOutcome outcome = compare_decoded(decoded(std::move(left)), decoded(std::move(right)), options, 1, 1, request);
  EXPECT_EQ(outcome.kind, PixelOutcome::Kind::Compared);
  EXPECT_TRUE(outcome.sentences.empty());
  // An empty diff stands in after a failure, so the calling test reports its own mismatches
  // instead of reading a missing value.
  return outcome.diff.value_or(PixelDiff{});
}

TEST(Place, AlignmentOffsetAndLimits) {
  struct Case {
    std::uint32_t lw, lh, rw, rh;
    const char* alignment;
    std::int32_t dx, dy;
    CanvasPlacement expected;
  };
  // The first two rows halve an odd gap of 3 to 1, on either side. "Center" with a capital is not
  // the alignment "center", so nothing moves. The shift of -3 moves the left image to x 3, as no
  // origin may be negative. The last two rows hold exactly 16,777,216 pixels, the most allowed.
  const Case cases[] = {
      {10, 10, 13, 10, "center", 0, 0, {1, 0, 0, 0, 13, 10}},
      {13, 10, 10, 10, "center", 0, 0, {0, 0, 1, 0, 13, 10}},
      {10, 10, 20, 10, "topLeft", 0, 0, {0, 0, 0, 0, 20, 10}},
      {10, 10, 20, 10, "Center", 0, 0, {0, 0, 0, 0, 20, 10}},
      {10, 10, 10, 10, "topLeft", -3, 2, {3, 0, 0, 2, 13, 12}},
      {16384, 1024, 16384, 1024, "topLeft", 0, 0, {0, 0, 0, 0, 16384, 1024}},
      {4096, 4096, 4096, 4096, "topLeft", 0, 0, {0, 0, 0, 0, 4096, 4096}},
  };
  for (const Case& c : cases) {
    auto placed = place(c.lw, c.lh, c.rw, c.rh, c.alignment, c.dx, c.dy);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, c.expected) << c.lw << "x" << c.lh << " " << c.rw << "x" << c.rh << " " << c.alignment;
  }
  auto too_wide = place(16385, 1, 1, 1, "topLeft", 0, 0);
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error(),
            "the images need a 16385×1 canvas at this offset; pixel comparison is limited to 16 megapixels and 16384 "
            "pixels per side");
  // Both sides are within 16,384, but 4097×4096 is 4,096 pixels over the area limit.
  EXPECT_FALSE(place(4097, 4096, 1, 1, "topLeft", 0, 0));
  // A width of 2^32 - 1 shifted by 1 needs exactly 2^32 columns, the first value refused with the
  // other sentence.
  auto off_axis = place(4'294'967'295u, 1, 4'294'967'295u, 1, "topLeft", 1, 0);
  ASSERT_FALSE(off_axis);
  EXPECT_EQ(off_axis.error(), "the shifted images do not fit on a comparison canvas");
}

TEST(FitOffset, CutToTheLargestThatFits) {
  // Two widths of 10,000 overlap until the canvas is 16,384 wide, so 6,384 of the shift is kept.
  // At a height of 100 the area limit is far off; the side limit decides.
  auto fitted = fit_offset(10'000, 100, 10'000, 100, "topLeft", 10'000, 0);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->dx, 6384);
  EXPECT_EQ(fitted->dy, 0);
  EXPECT_EQ(fitted->limit, 6384u);
  EXPECT_EQ(fitted->placement.width, 16384u);

  // An offset that fits is returned unchanged and without a limit, which tells callers that
  // nothing was cut.
  auto as_asked = fit_offset(10, 10, 10, 10, "topLeft", 5, -5);
  ASSERT_TRUE(as_asked);
  EXPECT_EQ(as_asked->limit, std::nullopt);
  EXPECT_EQ(as_asked->dx, 5);

  // The left image alone is one pixel too wide, so no shift helps and the sentence comes back.
  auto never = fit_offset(16385, 1, 1, 1, "topLeft", 3, 0);
  ASSERT_FALSE(never);
  EXPECT_TRUE(never.error().starts_with("the images need a 16385×1 canvas"));
}

TEST(PixelDifference, Rule) {
  struct Case {
    Rgba left, right;
    std::array<std::uint8_t, 4> channels;
  };
  // One step of alpha also moves red by 1, because colours are weighted by alpha once a pixel is
  // not opaque. Two fully transparent pixels are equal whatever colours they store. Red 255 at
  // alpha 128 weighs 128, the difference from black at the same alpha.
  const Case cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0, 0}},
      {{10, 20, 30, 255}, {15, 10, 30, 255}, {5, 10, 0, 0}},
      {{100, 0, 0, 255}, {100, 0, 0, 254}, {1, 0, 0, 1}},
      {{200, 50, 9, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {{255, 0, 0, 128}, {0, 0, 0, 128}, {128, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channel_differences(c.left.data(), c.right.data()), c.channels)
        << int(c.left[0]) << "," << int(c.left[3]) << " / " << int(c.right[0]) << "," << int(c.right[3]);
  }
  const Rgba a{100, 0, 0, 255}, b{100, 0, 0, 254};
  EXPECT_EQ(pixel_difference(a.data(), b.data()), 1);
}

TEST(Paint, Table) {
  const Rgba white{255, 255, 255, 255}, clear{0, 0, 0, 0};
  // The threshold itself is still unchanged: 17 over a threshold of 16 is painted as a change, 16
  // is not. The green channel is 80 for a difference of 17 and 200 for one of 200.
  EXPECT_EQ(changed_view_colour(false, 0, 0, 17, 16, white.data()), (Rgba{255, 80, 32, 255}));
  EXPECT_EQ(changed_view_colour(false, 0, 0, 200, 16, white.data()), (Rgba{255, 200, 32, 255}));
  // An unchanged white pixel is dimmed to 51, a fifth of 255, so that changes stand out; a
  // transparent one is shown as opaque black.
  EXPECT_EQ(changed_view_colour(false, 0, 0, 16, 16, white.data()), (Rgba{51, 51, 51, 255}));
  EXPECT_EQ(changed_view_colour(false, 0, 0, 0, 16, clear.data()), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(overlay_colour(false, 0, 0, 17, 16), (Rgba{255, 32, 64, 220}));
  EXPECT_EQ(overlay_colour(false, 0, 0, 3, 16), (Rgba{0, 0, 0, 0}));
  struct Stripe {
    std::uint32_t x, y;
    bool light;
  };
  // The points have x + y of 0, 2, 2, 3, 7 and 8: light up to 2, dark from 3 to 7 and light again
  // at 8, a diagonal stripe. The difference of 255 does not show, so being ignored wins over being
  // changed.
  for (const Stripe s : {Stripe{0, 0, true}, {1, 1, true}, {2, 0, true}, {3, 0, false}, {7, 0, false}, {8, 0, true}}) {
    const Rgba view = s.light ? Rgba{150, 150, 160, 255} : Rgba{60, 60, 66, 255};
    const Rgba over = s.light ? Rgba{128, 128, 140, 200} : Rgba{0, 0, 0, 0};
    EXPECT_EQ(changed_view_colour(true, s.x, s.y, 255, 16, white.data()), view) << s.x << "," << s.y;
    EXPECT_EQ(overlay_colour(true, s.x, s.y, 255, 16), over) << s.x << "," << s.y;
  }
}

// One byte for each pixel, row after row, as find_regions reads it; nonzero marks a change. The
// points must lie inside the mask.
std::vector<std::uint8_t> mask_with(std::uint32_t width, std::uint32_t height,
                                    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> points) {
  std::vector<std::uint8_t> mask(std::size_t{width} * height, 0);
  for (auto [x, y] : points) mask[std::size_t{y} * width + x] = 1;
  return mask;
}

TEST(Regions, SidesJoinCornersDoNot) {
  // With tiles of 16 pixels, (3, 4) is in tile (0, 0) and (17, 20) in tile (1, 1), which touch
  // only at a corner, so two regions remain.
  const auto corners = find_regions(mask_with(64, 64, {{3, 4}, {17, 20}}), 64, 64);
  EXPECT_EQ(corners.regions, (std::vector<ImageDifferenceBounds>{{3, 4, 1, 1}, {17, 20, 1, 1}}));
  // Tiles (0, 0) and (1, 0) share a side and join. The box is drawn around the changed pixels, not
  // the tiles: x from 3 to 20 and y from 2 to 4 make 18×3.
  const auto sides = find_regions(mask_with(64, 64, {{3, 4}, {20, 2}}), 64, 64);
  EXPECT_EQ(sides.regions, (std::vector<ImageDifferenceBounds>{{3, 2, 18, 3}}));
  // Sorted by y, then x.
  const auto sorted = find_regions(mask_with(64, 64, {{50, 40}, {2, 40}, {30, 1}}), 64, 64);
  EXPECT_EQ(sorted.regions, (std::vector<ImageDifferenceBounds>{{30, 1, 1, 1}, {2, 40, 1, 1}, {50, 40, 1, 1}}));
  // Narrow last tiles.
  const auto edge = find_regions(mask_with(17, 17, {{16, 16}}), 17, 17);
  // At 17 pixels a side the last tile is a single pixel, and its region must not reach past the
  // canvas.
  EXPECT_EQ(edge.regions, (std::vector<ImageDifferenceBounds>{{16, 16, 1, 1}}));
}

TEST(Regions, TwoThousandKeptAndTheNote) {
  // One changed pixel on every other tile of every other tile row: 2,001 separate regions.
  BinaryCompareOptions options;
  // Points 32 pixels apart leave an unchanged tile between them. 512 of them fit in a row, so
  // 2,001 need 4 rows, and the canvas of 16384×128 stays well within the limits.
  const std::uint32_t columns = 16384 / 32;
  const std::uint32_t rows = (2001 + columns - 1) / columns;
  RgbaImage l = filled(16384, rows * 32, {0, 0, 0, 255});
  RgbaImage r = l;
  for (std::uint32_t i = 0; i < 2001; ++i) set_pixel(r, (i % columns) * 32, (i / columns) * 32, {255, 255, 255, 255});
  const PixelDiff diff = compared(std::move(l), std::move(r), options);
  // The cut affects only the list of regions; the pixel count still covers all 2,001 changes.
  EXPECT_EQ(diff.changed_pixels, 2001u);
  EXPECT_EQ(diff.changed_regions.size(), 2000u);
  ASSERT_FALSE(diff.notes.empty());
  EXPECT_EQ(diff.notes.back(),
            "Only the first 2000 of 2001 changed regions are listed, from the top; the Changed pixels view shows every "
            "change");
}

TEST(ComparePixels, IdenticalImages) {
  const PixelDiff diff = compared(filled(8, 8, {9, 8, 7, 255}), filled(8, 8, {9, 8, 7, 255}));
  EXPECT_EQ(diff.changed_pixels, 0u);
  EXPECT_EQ(diff.changed_ratio, 0.0);
  EXPECT_EQ(diff.similarity, 1.0);
  // No change leaves the regions and the bounds empty, and unscaled images get no note about the
  // match either.
  EXPECT_TRUE(diff.changed_regions.empty());
  EXPECT_FALSE(diff.changed_bounds);
  EXPECT_TRUE(diff.notes.empty());
  EXPECT_EQ(diff.compared_pixels, 64u);
}

TEST(ComparePixels, NarrowBesideWide) {
  // Canvas columns 10 to 19 have no left image and are transparent there, while the right image is
  // opaque. All 100 pixels count as changed with the full alpha difference of 255; columns 0 to 9
  // are equal.
  const PixelDiff diff = compared(filled(10, 10, {5, 5, 5, 255}), filled(20, 10, {5, 5, 5, 255}));
  EXPECT_EQ(diff.canvas_width, 20u);
  EXPECT_EQ(diff.changed_pixels, 100u);
  EXPECT_EQ(diff.changed_bounds, (ImageDifferenceBounds{10, 0, 10, 10}));
  EXPECT_EQ(diff.maximum_channel_delta, 255);
  EXPECT_TRUE(diff.full_sizes_differ);
}

TEST(ComparePixels, TransparentColoursDoNotCountAndThresholdHolds) {
  // Both images are fully transparent, so their different stored colours must not even show up in
  // the largest delta.
  RgbaImage left = filled(4, 4, {10, 20, 30, 0});
  const PixelDiff hidden = compared(left, filled(4, 4, {200, 100, 0, 0}));
  EXPECT_EQ(hidden.changed_pixels, 0u);
  EXPECT_EQ(hidden.maximum_channel_delta, 0);

  BinaryCompareOptions all;
  // No difference can exceed 255, so nothing counts as changed, yet the delta and the mean error
  // still report the difference. Red differs by 255 in one of four channels, hence 255 / 4.
  all.threshold = 255;
  const PixelDiff none = compared(filled(4, 4, {0, 0, 0, 255}), filled(4, 4, {255, 0, 0, 255}), all);
  EXPECT_EQ(none.changed_pixels, 0u);
  EXPECT_EQ(none.maximum_channel_delta, 255);
  EXPECT_DOUBLE_EQ(none.mean_absolute_error, 255.0 / 4);
}

TEST(ComparePixels, IgnoreRegionsClipped) {
  RgbaImage left = filled(10, 10, {0, 0, 0, 255});
  RgbaImage right = left;
  set_pixel(right, 0, 0, {255, 0, 0, 255});
  set_pixel(right, 9, 9, {255, 0, 0, 255});
  BinaryCompareOptions options;
  // The first region spans -5 to 0 on both axes, so only pixel (0, 0) is left of it on the canvas;
  // the second lies outside and adds nothing. The change at (0, 0) is counted as ignored and the
  // one at (9, 9) remains.
  options.ignore_regions = {{-5, -5, 6, 6}, {100, 100, 5, 5}};
  const PixelDiff diff = compared(left, right, options);
  EXPECT_EQ(diff.ignored_pixels, 1u);
  EXPECT_EQ(diff.ignored_changed_pixels, 1u);
  EXPECT_EQ(diff.changed_pixels, 1u);
  EXPECT_EQ(diff.compared_pixels, 99u);
  EXPECT_EQ(diff.changed_regions, (std::vector<ImageDifferenceBounds>{{9, 9, 1, 1}}));
}

TEST(ComparePixels, FrameAndScalingNotes) {
  BinaryCompareOptions options;
  // Frame index 9 is past both images, so it is cut to the last frame of the longer one, index 2.
  // The right image has that frame; only the left one needs a note.
  options.frame = 9;
  DecodedImage left = decoded(filled(4, 4, {0, 0, 0, 255}));
  DecodedImage right = decoded(filled(4, 4, {0, 0, 0, 255}));
  // Only the left image is marked as scaled, so the full sizes are 8×8 and 4×4 and the note for a
  // single side is used.
  left.scaled_from = std::pair{8u, 8u};
  PixelOutcome outcome = compare_decoded(std::move(left), std::move(right), options, 1, 3);
  ASSERT_TRUE(outcome.diff);
  EXPECT_EQ(outcome.diff->notes,
            (std::vector<std::string>{
                "The left image is 8×8; it is compared scaled down to 4×4, 50% of its size, to stay within the pixel "
                "comparison limits; regions and the offset are in the scaled pixels",
                "The left image has 1 frame; its last frame is compared with frame 3",
                "They match scaled down; images this large are not compared again at full size, so a change smaller "
                "than a scaled pixel may not show"}));
  EXPECT_TRUE(outcome.diff->full_sizes_differ);
  // Images of different sizes differ anyway: nothing is left unverified.
  EXPECT_FALSE(outcome.diff->unverified_match);
}

// A small square image that claims to come from a larger one; this makes the full-size check
// reachable without large buffers.
DecodedImage scaled(RgbaImage image, std::uint32_t full) {
  DecodedImage out = decoded(std::move(image));
  out.scaled_from = std::pair{full, full};
  return out;
}

TEST(FullSize, AnswerBecomesTheRegion) {
  PixelRequest request;
  std::uint64_t asked = 0;
  // The answer is a 3×2 box at (50, 60) with 6 changed pixels and a largest delta of 40. From
  // 100×100 down to 10×10 the factor is 10, which puts it at (5, 6) as a single canvas pixel.
  request.full_size = [&](std::uint64_t pixels) {
    asked = pixels;
    return std::optional<FullSizeChange>(FullSizeChange{50, 60, 3, 2, 6, 40});
  };
  PixelOutcome outcome = compare_decoded(scaled(filled(10, 10, {0, 0, 0, 255}), 100),
                                         scaled(filled(10, 10, {0, 0, 0, 255}), 100), {}, 1, 1, request);
  ASSERT_TRUE(outcome.diff);
  EXPECT_EQ(asked, 10'000u);
  // The count comes from the answer: the scaled images themselves are equal.
  EXPECT_EQ(outcome.diff->changed_pixels, 6u);
  EXPECT_EQ(outcome.diff->changed_regions, (std::vector<ImageDifferenceBounds>{{5, 6, 1, 1}}));
  EXPECT_EQ(outcome.diff->changed_bounds, (ImageDifferenceBounds{5, 6, 1, 1}));
  EXPECT_EQ(outcome.diff->notes.back(),
            "At full size, 6 pixels differ by more than the threshold, a change too small to show once the images are "
            "scaled down; its region marks where it lies");
  EXPECT_EQ(outcome.diff->region_scale(), (std::pair{10.0, 10.0}));

  // A callback that gives no answer leaves the match unverified and brings the note that says so.
  request.full_size = [](std::uint64_t) { return std::optional<FullSizeChange>(); };
  PixelOutcome unanswered = compare_decoded(scaled(filled(10, 10, {0, 0, 0, 255}), 100),
                                            scaled(filled(10, 10, {0, 0, 0, 255}), 100), {}, 1, 1, request);
  ASSERT_TRUE(unanswered.diff);
  EXPECT_EQ(unanswered.diff->notes.back(),
            "They match scaled down; images this large are not compared again at full size, so a change smaller than "
            "a scaled pixel may not show");
  EXPECT_TRUE(unanswered.diff->unverified_match);
  EXPECT_FALSE(outcome.diff->unverified_match);

  // Above 100 megapixels the check is asked too (it runs in bands); without an answer the match
  // stays unverified, with one the change counts.
  std::uint64_t asked_beyond = 0;
  request.full_size = [&](std::uint64_t pixels) {
    asked_beyond = pixels;
    return std::optional<FullSizeChange>();
  };
  PixelOutcome beyond = compare_decoded(scaled(filled(10, 10, {0, 0, 0, 255}), 10'950),
                                        scaled(filled(10, 10, {0, 0, 0, 255}), 10'950), {}, 1, 1, request);
  ASSERT_TRUE(beyond.diff);
  // The product is 119,902,500, which still fits 32 bits, so the expected value is exact.
  EXPECT_EQ(asked_beyond, 10'950u * 10'950u);
  EXPECT_EQ(beyond.diff->changed_pixels, 0u);
  EXPECT_TRUE(beyond.diff->unverified_match);
  // With an answer the same pair counts as changed, the match is no longer unverified and the note
  // uses the singular.
  request.full_size = [](std::uint64_t) {
    return std::optional<FullSizeChange>(FullSizeChange{5'000, 6'000, 1, 1, 1, 100});
  };
  PixelOutcome found = compare_decoded(scaled(filled(10, 10, {0, 0, 0, 255}), 10'950),
                                       scaled(filled(10, 10, {0, 0, 0, 255}), 10'950), {}, 1, 1, request);
  ASSERT_TRUE(found.diff);
  EXPECT_EQ(found.diff->changed_pixels, 1u);
  EXPECT_FALSE(found.diff->unverified_match);
  EXPECT_EQ(found.diff->notes.back(),
            "At full size, 1 pixel differs by more than the threshold, a change too small to show once the images are "
            "scaled down; its region marks where it lies");
}

// Images the test's decoder hands out by path, and the order it was asked in.
struct CountingDecoder {
  std::map<std::string, RgbaImage> images;
  std::string asked;
  FullSizeDecoder decoder() {
    // The lambda keeps a pointer to this object, which must outlive every decoder made from it.
    // The log is written without a lock, so it suits decodes made one after another.
    return [this](const std::filesystem::path& path, std::uint32_t) -> std::optional<RgbaImage> {
      asked += path.string();
      const auto found = images.find(path.string());
      // An unknown path plays the part of a file that does not decode.
      if (found == images.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(FullSize, BandsGiveTheWholeImageAnswer) {
  // 7×23 images: rows 2, 3, 9, 15, 16 and 22 differ, rows 9 and 22 only within the threshold.
  RgbaImage left = filled(7, 23, {10, 20, 30, 255});
  // Gives each row a pixel with a value of its own, so rows compared out of step would show up as
  // differences.
  for (std::uint32_t y = 0; y < 23; ++y) set_pixel(left, y % 7, y, {static_cast<std::uint8_t>(y), 0, 0, 255});
  RgbaImage right = left;
  set_pixel(right, 4, 2, {200, 20, 30, 255});
  set_pixel(right, 0, 3, {10, 20, 30, 0});
  set_pixel(right, 6, 3, {10, 90, 30, 255});
  set_pixel(right, 1, 9, {10, 21, 30, 255});
  set_pixel(right, 5, 15, {10, 20, 255, 255});
  set_pixel(right, 2, 16, {11, 20, 30, 120});
  set_pixel(right, 3, 22, {10, 20, 40, 255});
  const auto whole = compare_full_size(left, right, 16);
  ASSERT_TRUE(whole);
  // Changed are (4, 2), (0, 3), (6, 3), (5, 15) and (2, 16): five pixels, x from 0 to 6 and y from
  // 2 to 16, so a 7×15 box at (0, 2). The differences of 1 in row 9 and 10 in row 22 stay within
  // the threshold. The 255 comes from the pixel that turns transparent.
  EXPECT_EQ(*whole, (FullSizeChange{0, 2, 7, 15, 5, 255}));
  // The size of one row in bytes. A band of 2 * row + 3 bytes still holds only two whole rows, and
  // bands of 1 and 0 bytes are raised to one row.
  const std::size_t row = 7 * 4;
  // Six differing rows: bands of 1, 2, 4 and all rows take six, three, two and one more decodes,
  // each the other side's.
  const std::pair<std::size_t, std::string> bands[] = {
      {1, "lrlrlrlr"}, {2 * row + 3, "lrlrl"}, {4 * row, "lrlr"}, {FULL_SIZE_BAND_BYTES, "lrl"}, {0, "lrlrlrlr"}};
  for (const auto& [bytes, order] : bands) {
    // A new decoder for each band size, so the log starts empty. The band size may change the
    // number of decodes but not the answer.
    CountingDecoder counting{{{"l", left}, {"r", right}}, {}};
    EXPECT_EQ(banded_full_size_change("l", "r", 0, 16, counting.decoder(), bytes), whole) << bytes;
    EXPECT_EQ(counting.asked, order) << bytes;
  }
  // Equal images need the two decodes only; a side that does not decode again, or decodes to
  // another size, gives no answer.
  CountingDecoder equal{{{"l", left}, {"r", left}}, {}};
  // A count of 0 comes with a 1×1 box at the origin, so callers must tell "no change" by the count
  // and not by the box.
  EXPECT_EQ(banded_full_size_change("l", "r", 0, 0, equal.decoder()), (FullSizeChange{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(equal.asked, "lr");
  EXPECT_EQ(banded_full_size_change("l", "missing", 0, 16, equal.decoder()), std::nullopt);
  CountingDecoder other_size{{{"l", left}, {"r", filled(7, 22, {10, 20, 30, 255})}}, {}};
  EXPECT_EQ(banded_full_size_change("l", "r", 0, 16, other_size.decoder()), std::nullopt);
  // The left side decoding once only, then failing, gives no answer either.
  int left_decodes = 0;
  // The second pass needs the left side again to compare it with the band kept from the first, and
  // that decode fails here.
  FullSizeDecoder once = [&](const std::filesystem::path& path, std::uint32_t) -> std::optional<RgbaImage> {
    if (path == "l" && ++left_decodes > 1) return std::nullopt;
    return path == "l" ? left : right;
  };
  EXPECT_EQ(banded_full_size_change("l", "r", 0, 16, once), std::nullopt);
}

TEST(FullSize, A10950SquarePairDifferingInOnePixelIsFoundInBands) {
  // Past 100 megapixels: the pair is checked in bands, one image decoded at a time.
  constexpr std::uint32_t SIDE = 10'950;
  std::string asked;
  FullSizeDecoder decoder = [&](const std::filesystem::path& path, std::uint32_t) {
    asked += path.string();
    // Opaque black: a colour under transparent pixels would not count.
    RgbaImage image{SIDE, SIDE, std::vector<std::uint8_t>(std::size_t{SIDE} * SIDE * 4, 0)};
    for (std::size_t alpha = 3; alpha < image.pixels.size(); alpha += 4) image.pixels[alpha] = 255;
    // Sets red from 0 to 100 at (4321, 7001), which gives the single pixel and the delta of 100 in
    // the expected answer.
    if (path == "r") image.pixels[(std::size_t{7'001} * SIDE + 4'321) * 4] = 100;
    return std::optional(std::move(image));
  };
  EXPECT_EQ(full_size_change("l", "r", std::uint64_t{SIDE} * SIDE, 0, 16, decoder),
            (FullSizeChange{4'321, 7'001, 1, 1, 1, 100}));
  // Two decodes find the differing row, and a third compares it with the band kept.
  EXPECT_EQ(asked, "lrl");
}

TEST(FullSize, Mapping) {
  // The last full-size pixel lands on the last canvas pixel, and a box smaller than a canvas pixel
  // still gets a width and height of 1.
  EXPECT_EQ(map_full_size_box({99, 99, 1, 1, 1, 0}, 10, 10, 100, 100), (ImageDifferenceBounds{9, 9, 1, 1}));
  // Full width and half height keep their proportions: 100×50 of 100×100 becomes 10×5 on the
  // canvas.
  EXPECT_EQ(map_full_size_box({0, 0, 100, 50, 1, 0}, 10, 10, 100, 100), (ImageDifferenceBounds{0, 0, 10, 5}));
  EXPECT_EQ(map_full_size_box({5, 5, 1, 1, 1, 0}, 10, 10, 0, 0), (ImageDifferenceBounds{9, 9, 10, 10}));
}

TEST(FullSize, ComparesWithThePixelRuleAndSeesOneChange) {
  // Different colours under alpha 0 are equal here too, so the full-size check cannot report a
  // change that the scaled comparison would not count.
  RgbaImage left = filled(5, 5, {1, 2, 3, 0});
  RgbaImage right = filled(5, 5, {9, 9, 9, 0});
  auto hidden = compare_full_size(left, right, 16);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, (FullSizeChange{0, 0, 1, 1, 0, 0}));
  RgbaImage opaque = filled(5, 5, {0, 0, 0, 255});
  RgbaImage one = opaque;
  set_pixel(one, 3, 2, {0, 200, 0, 255});
  EXPECT_EQ(compare_full_size(opaque, one, 16), (FullSizeChange{3, 2, 1, 1, 1, 200}));
  // Images of different heights cannot be compared row by row, so there is no answer instead of a
  // change.
  EXPECT_FALSE(compare_full_size(opaque, filled(5, 4, {0, 0, 0, 255}), 16));
}

TEST(FullSize, LargePairsDecodeOneAfterTheOther) {
  // The two counts lie on either side of the switch: 50,000,000 pixels still decode on two
  // threads, one more pixel and both decodes share one thread. The count alone decides, as the
  // decoder returns 2×2 images in both cases.
  for (const std::uint64_t pixels : {std::uint64_t{50'000'000}, std::uint64_t{50'000'001}}) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    FullSizeDecoder decoder = [&](const std::filesystem::path&, std::uint32_t) {
      {
        // The lock covers only the set and is released before the sleep; held longer, it would
        // itself keep the decodes from overlapping.
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
      }
      const int now = ++running;
      most = std::max(most.load(), now);
      // Makes each decode last long enough for an overlapping one to be seen in running.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      --running;
      return std::optional<RgbaImage>(filled(2, 2, {0, 0, 0, 255}));
    };
    auto change = full_size_change("a", "b", pixels, 0, 16, decoder);
    ASSERT_TRUE(change);
    EXPECT_EQ(threads.size(), pixels > 50'000'000 ? 1u : 2u) << pixels;
    // Whether the two decodes of the smaller pair really overlap depends on the scheduler, so only
    // its thread count is checked.
    if (pixels > 50'000'000) {
      EXPECT_EQ(most.load(), 1);
    }
  }
}

TEST(Previews, DecodeBackToTheCanvas) {
  RgbaImage left = filled(5, 3, {10, 20, 30, 255});
  RgbaImage right = left;
  // Green goes from 20 to 220, a difference of 200. At a width of 5 this is pixel 6, the one read
  // back from the changed view and the overlay.
  set_pixel(right, 1, 1, {10, 220, 30, 255});
  PixelRequest request;
  request.previews = true;
  const PixelDiff diff = compared(left, right, {}, request);
  file_io::ScratchFolder folder;
  // Undoes the data URL by hand and passes the bytes through the real decoder, so the test does
  // not rest on the encoder's own code.
  auto decode_url = [&](const std::string& url, std::string_view name) {
    EXPECT_TRUE(url.starts_with("data:image/png;base64,"));
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : url.substr(PNG_DATA_URL_PREFIX.size())) {
      if (c == '=') break;
      // Each character adds six bits at the low end. Old bits drop off the top of the unsigned
      // buffer, which does no harm, as a byte is taken from the lowest bits as soon as eight are
      // waiting.
      buffer = (buffer << 6) | static_cast<std::uint32_t>(ALPHABET.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += static_cast<char>((buffer >> bits) & 0xFF);
      }
    }
    auto image = image_decode::decode(folder.write(name, bytes), 0, [] { return false; });
    EXPECT_TRUE(image);
    return image ? image->image : RgbaImage{};
  };
  // Both images fill the canvas and PNG is lossless, so the pixels must come back exactly.
  EXPECT_EQ(decode_url(diff.left_preview, "l.png").pixels, left.pixels);
  EXPECT_EQ(decode_url(diff.right_preview, "r.png").pixels, right.pixels);
  const RgbaImage view = decode_url(diff.changed_preview, "c.png");
  ASSERT_EQ(view.width, 5u);
  ASSERT_EQ(view.height, 3u);
  // The changed pixel carries its difference of 200 in the green channel, as in the table for the
  // paint colours.
  EXPECT_EQ(std::vector<std::uint8_t>(view.pixels.begin() + 6 * 4, view.pixels.begin() + 7 * 4),
            (std::vector<std::uint8_t>{255, 200, 32, 255}));
  // The first pixel is unchanged and appears as a dimmed grey instead of its own colour.
  EXPECT_EQ(std::vector<std::uint8_t>(view.pixels.begin(), view.pixels.begin() + 4),
            (std::vector<std::uint8_t>{4, 4, 4, 255}));
  const RgbaImage overlay = decode_url(diff.overlay_preview, "o.png");
  EXPECT_EQ(std::vector<std::uint8_t>(overlay.pixels.begin() + 6 * 4, overlay.pixels.begin() + 7 * 4),
            (std::vector<std::uint8_t>{255, 32, 64, 220}));
}

// Base64 turns three bytes into four characters: one byte left over needs two padding signs, two
// need one. Five bytes are one full group and two left over, so one sign ends them.
TEST(Previews, Base64Padding) {
  const std::uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a'};
  EXPECT_EQ(base64({bytes, 0}), "");
  EXPECT_EQ(base64({bytes, 1}), "Zg==");
  EXPECT_EQ(base64({bytes, 2}), "Zm8=");
  EXPECT_EQ(base64({bytes, 5}), "Zm9vYmE=");
}

TEST(RegionScale, OnlyForAlikeScaledPairs) {
  PixelDiff diff;
  diff.left_size = diff.right_size = {10, 5};
  diff.left_full_size = diff.right_full_size = {10, 5};
  // Equal compared and full sizes mean nothing was scaled, so there is no factor to give.
  EXPECT_FALSE(diff.region_scale());
  diff.left_full_size = diff.right_full_size = {40, 10};
  EXPECT_EQ(diff.region_scale(), (std::pair{4.0, 2.0}));
  // One row of difference between the full sizes is enough: a single pair of factors would no
  // longer hold for both images.
  diff.right_full_size = {40, 11};
  EXPECT_FALSE(diff.region_scale());
}

}  // namespace
}  // namespace quorvel::comparison::binary
