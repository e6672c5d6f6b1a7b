/*
 * Places two RGBA images on canvases of one size, then measures and paints how their pixels
 * differ. The canvases and the ignore mask must come from the same placement, since compare_rows
 * matches left, right and mask by pixel index alone. The work is split across TBB tasks that write
 * to separate pixels, while the totals travel by value and are merged with PixelTotals::combine.
 */
#include "engines/binary/pixel_rows.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

namespace quorvel::comparison::binary {

using image_decode::RgbaImage;

// Sums, maxima and box unions give the same result in whatever grouping the parallel reduction
// joins its parts.
void PixelTotals::combine(const PixelTotals& other) noexcept {
  changed += other.changed;
  ignored += other.ignored;
  ignored_changed += other.ignored_changed;
  absolute_sum += other.absolute_sum;
  square_sum += other.square_sum;
  maximum_delta = std::max(maximum_delta, other.maximum_delta);
  // Missing bounds mean that no changed pixel was seen, so they must not pull the box towards
  // zero.
  if (!other.bounds) return;
  if (!bounds) {
    bounds = other.bounds;
    return;
  }
  bounds->min_x = std::min(bounds->min_x, other.bounds->min_x);
  bounds->min_y = std::min(bounds->min_y, other.bounds->min_y);
  bounds->max_x = std::max(bounds->max_x, other.bounds->max_x);
  bounds->max_y = std::max(bounds->max_y, other.bounds->max_y);
}

// Colours are compared after weighting by their alpha, so two fully transparent pixels with
// different colours don't differ. The fourth value is the plain alpha difference.
std::array<std::uint8_t, 4> channel_differences(const std::uint8_t* l, const std::uint8_t* r) noexcept {
  if (std::memcmp(l, r, 4) == 0) return {0, 0, 0, 0};
  auto absolute = [](int a, int b) { return static_cast<std::uint8_t>(std::abs(a - b)); };
  // At alpha 255 the weighting cancels out, so the integer difference is already exact.
  if (l[3] == 255 && r[3] == 255) return {absolute(l[0], r[0]), absolute(l[1], r[1]), absolute(l[2], r[2]), 0};
  std::array<std::uint8_t, 4> out{};
  for (int c = 0; c < 3; ++c) {
    // The products stay integers so that the test for a lost difference below is exact.
    const int left_product = l[c] * l[3];
    const int right_product = r[c] * r[3];
    const double d = std::abs(left_product / 255.0 - right_product / 255.0);
    double rounded = std::min(std::floor(d + 0.5), 255.0);
    // A real difference must not round away to nothing. Channel 200 at alpha 128 against 100 at
    // alpha 255 gives 100.39 - 100 = 0.39, which rounds to 0, but the products 25600 and 25500
    // differ, so the result is 1.
    if (rounded == 0 && left_product != right_product) rounded = 1;
    out[c] = static_cast<std::uint8_t>(rounded);
  }
  out[3] = absolute(l[3], r[3]);
  return out;
}

std::uint8_t pixel_difference(const std::uint8_t* left, const std::uint8_t* right) noexcept {
  const auto d = channel_differences(left, right);
  return std::max({d[0], d[1], d[2], d[3]});
}

Rgba changed_view_colour(bool ignored, std::uint32_t x, std::uint32_t y, std::uint8_t difference,
                         std::uint8_t threshold, const std::uint8_t* left) noexcept {
  if (ignored) {
    // Diagonal stripes, three pixels light and five dark. The sum is made in 64 bits so that it
    // can't wrap.
    if ((std::uint64_t{x} + y) % 8 < 3) return {150, 150, 160, 255};
    return {60, 60, 66, 255};
  }
  // The green part rises with the difference but starts at 80: a difference of 10 gives 80, one of
  // 200 gives 200.
  if (difference > threshold) return {255, std::max<std::uint8_t>(difference, 80), 32, 255};
  // Unchanged pixels become a dark grey at a fifth of the left's mean brightness, so white turns
  // to 51 and the changed pixels stand out.
  const auto g = static_cast<std::uint8_t>((left[0] + left[1] + left[2]) / 3 / 5);
  return {g, g, g, 255};
}

// Uses the same stripe pattern as changed_view_colour, but leaves the gaps and the unchanged
// pixels fully transparent.
Rgba overlay_colour(bool ignored, std::uint32_t x, std::uint32_t y, std::uint8_t difference,
                    std::uint8_t threshold) noexcept {
  if (ignored) {
    if ((std::uint64_t{x} + y) % 8 < 3) return {128, 128, 140, 200};
    return {0, 0, 0, 0};
  }
  if (difference > threshold) return {255, 32, 64, 220};
  return {0, 0, 0, 0};
}

namespace {

// A source pixel over a transparent canvas pixel, in single precision as the blend is defined.
void blend_over_empty(const std::uint8_t* source, std::uint8_t* target) noexcept {
  const std::uint8_t alpha = source[3];
  // The colour of a fully transparent pixel is dropped, so the canvas holds four zero bytes there.
  if (alpha == 0) {
    std::memset(target, 0, 4);
    return;
  }
  if (alpha == 255) {
    std::memcpy(target, source, 4);
    return;
  }
  const float a = static_cast<float>(alpha) / 255.0f;
  // Destination alpha is 0, so a + 0 - a*0 and each colour c*a / a.
  const float result_alpha = a;
  for (int c = 0; c < 3; ++c) {
    // Multiplying by a and dividing by it again need not cancel exactly in single precision, and
    // the cast below cuts off the fraction, so shortening this could change the result by one.
    const float value = (static_cast<float>(source[c]) / 255.0f) * a / result_alpha;
    target[c] = static_cast<std::uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f));
  }
  target[3] = static_cast<std::uint8_t>(std::clamp(result_alpha * 255.0f, 0.0f, 255.0f));
}

// The blend's results by alpha and channel value, made by the blend itself, so that a lookup gives
// exactly what the single-precision arithmetic does, at a fraction of its cost.
struct BlendTable {
  // Indexed by alpha first, then by channel value.
  std::array<std::array<std::uint8_t, 256>, 256> colour{};
  std::array<std::uint8_t, 256> alpha{};

  BlendTable() {
    for (unsigned a = 0; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        // The blend treats the three colours alike, so one value in all of them fills a table cell
        // from target[0].
        const std::uint8_t source[4] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c),
                                        static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)};
        std::uint8_t target[4];
        blend_over_empty(source, target);
        colour[a][c] = target[0];
        alpha[a] = target[3];
      }
    }
  }
};

// Both canvases may ask for the table at the same time; a static local is built once, and the
// other threads wait for it.
const BlendTable& blend_table() {
  static const BlendTable table;
  return table;
}

// blend_over_empty by the table; the target may be the source.
inline void blend_by_table(const BlendTable& table, const std::uint8_t* source, std::uint8_t* target) noexcept {
  // Alpha is read first and each colour just before it is overwritten, which is what lets source
  // and target be the same pixel.
  const std::uint8_t a = source[3];
  const auto& colour = table.colour[a];
  target[0] = colour[source[0]];
  target[1] = colour[source[1]];
  target[2] = colour[source[2]];
  target[3] = table.alpha[a];
}

RgbaImage draw_canvas(RgbaImage image, std::uint32_t origin_x, std::uint32_t origin_y, std::uint32_t width,
                      std::uint32_t height) {
  // An image that fills the canvas exactly is blended in place, without a second buffer.
  if (origin_x == 0 && origin_y == 0 && image.width == width && image.height == height &&
      image.pixels.size() == std::size_t{width} * height * 4) {
    const BlendTable& table = blend_table();
    // x86 is little-endian, so the top byte of each 32-bit lane is the pixel's alpha.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, std::size_t{width} * height), [&](const auto& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) {
        std::uint8_t* p = image.pixels.data() + i * 4;
        // Opaque pixels stay as they are: four of them are told at once.
        if (i + 4 <= range.end()) {
          const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) == 0xFFFF) {
            // Together with the loop's own step this moves on by four. The check above keeps i
            // from passing the end, which the != condition would miss.
            i += 3;
            continue;
          }
        }
        if (p[3] != 255) blend_by_table(table, p, p);
      }
    });
    return image;
  }
  RgbaImage canvas{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  // Clips the image to the canvas: with height 100, origin 90 and 20 image rows, 10 are drawn. The
  // inner min makes an origin past the edge give 0 rows instead of wrapping below zero.
  const std::uint32_t rows = std::min(image.height, height - std::min(height, origin_y));
  const std::uint32_t columns = std::min(image.width, width - std::min(width, origin_x));
  const BlendTable& table = blend_table();
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, rows), [&](const auto& range) {
    for (std::uint32_t y = range.begin(); y != range.end(); ++y) {
      const std::uint8_t* source = image.pixels.data() + std::size_t{y} * image.width * 4;
      std::uint8_t* target = canvas.pixels.data() + (std::size_t{origin_y + y} * width + origin_x) * 4;
      for (std::uint32_t x = 0; x < columns; ++x) blend_by_table(table, source + x * 4, target + x * 4);
    }
  });
  return canvas;
}

}  // namespace

std::pair<RgbaImage, RgbaImage> draw_canvases(RgbaImage left, RgbaImage right, const CanvasPlacement& placement) {
  RgbaImage left_canvas;
  RgbaImage right_canvas;
  // Returns only when both tasks are done, so the locals they capture by reference outlive them.
  tbb::parallel_invoke(
      [&] {
        left_canvas =
            draw_canvas(std::move(left), placement.left_x, placement.left_y, placement.width, placement.height);
      },
      [&] {
        right_canvas =
            draw_canvas(std::move(right), placement.right_x, placement.right_y, placement.width, placement.height);
      });
  return {std::move(left_canvas), std::move(right_canvas)};
}

// Regions are given in the left image's coordinates and shifted by its place on the canvas. An
// empty result stands for nothing ignored, which compare_rows takes as such.
std::vector<std::uint8_t> ignore_mask(std::span<const domain::ImageIgnoreRegion> regions,
                                      const CanvasPlacement& placement) {
  if (regions.empty()) return {};
  std::vector<std::uint8_t> mask(std::size_t{placement.width} * placement.height, 0);
  const std::int64_t width = placement.width;
  const std::int64_t height = placement.height;
  for (const auto& region : regions) {
    // Both ends are clamped to the canvas: at width 100 and left_x 10, a region at x 80 with width
    // 30 covers 90 up to 100, not 120. A region wholly outside gets equal ends and marks nothing.
    const std::int64_t x0 = std::clamp<std::int64_t>(std::int64_t{placement.left_x} + region.x, 0, width);
    const std::int64_t y0 = std::clamp<std::int64_t>(std::int64_t{placement.left_y} + region.y, 0, height);
    const std::int64_t x1 =
        std::clamp<std::int64_t>(std::int64_t{placement.left_x} + region.x + std::int64_t{region.width}, 0, width);
    const std::int64_t y1 =
        std::clamp<std::int64_t>(std::int64_t{placement.left_y} + region.y + std::int64_t{region.height}, 0, height);
    for (std::int64_t y = y0; y < y1; ++y)
      std::fill(mask.begin() + y * width + x0, mask.begin() + y * width + x1, std::uint8_t{1});
  }
  return mask;
}

// Both images must have the left's size, and `ignored` must be empty or hold one byte per pixel. A
// cancelled run returns nullopt and leaves the output partly filled.
std::optional<PixelTotals> compare_rows(const RgbaImage& left, const RgbaImage& right,
                                        std::span<const std::uint8_t> ignored, std::uint8_t threshold, bool paint,
                                        RowOutput& output, const std::function<bool()>& cancel) {
  const std::uint32_t width = left.width;
  const std::uint32_t height = left.height;
  const std::size_t count = std::size_t{width} * height;
  // Only changed pixels are written later, so the others rely on starting at zero.
  output.changed_mask = file_io::ZeroedArray<std::uint8_t>(count, false);
  if (paint) {
    output.changed_view.assign(count * 4, 0);
    output.overlay.assign(count * 4, 0);
  }
  // Shared by the tasks, so that one cancelled row stops the others at their next row. `cancel`
  // itself may be called from several threads at once.
  std::atomic<bool> stopped{false};
  PixelTotals totals = tbb::parallel_reduce(
      tbb::blocked_range<std::uint32_t>(0, height), PixelTotals{},
      [&](const tbb::blocked_range<std::uint32_t>& rows, PixelTotals run) {
        for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
          if (stopped.load(std::memory_order_relaxed) || (cancel && cancel())) {
            stopped = true;
            return run;
          }
          const std::size_t row = std::size_t{y} * width;
          // Equal pixels add nothing to the totals; unless they are painted or may be left out,
          // runs of them are passed over, four at a time.
          const bool skip_equal = !paint && ignored.empty();
          std::optional<ChangedBox> box;
          for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = row + x;
            // When the four aren't all equal, only the current pixel is compared, and the next try
            // starts one pixel further on.
            if (skip_equal && x + 4 <= width &&
                std::memcmp(left.pixels.data() + i * 4, right.pixels.data() + i * 4, 16) == 0) {
              x += 3;
              continue;
            }
            const std::uint8_t* l = left.pixels.data() + i * 4;
            const std::uint8_t* r = right.pixels.data() + i * 4;
            const auto d = channel_differences(l, r);
            const std::uint8_t difference = std::max({d[0], d[1], d[2], d[3]});
            const bool exceeds = difference > threshold;
            const bool left_out = !ignored.empty() && ignored[i] != 0;
            // Ignored pixels are only counted; they never reach the sums, the maximum, the mask or
            // the box.
            if (left_out) {
              ++run.ignored;
              if (exceeds) ++run.ignored_changed;
            } else {
              // Differences at or below the threshold still count here: channel differences of 3,
              // 0, 0 and 4 add 7 to the absolute sum and 25 to the square sum.
              run.maximum_delta = std::max(run.maximum_delta, difference);
              run.absolute_sum += std::uint64_t{d[0]} + d[1] + d[2] + d[3];
              run.square_sum += std::uint64_t{d[0]} * d[0] + std::uint64_t{d[1]} * d[1] +
                                std::uint64_t{d[2]} * d[2] + std::uint64_t{d[3]} * d[3];
              if (exceeds) {
                ++run.changed;
                output.changed_mask[i] = 1;
                // x rises along the row, so the first changed pixel fixes min_x and the latest one
                // sets max_x.
                if (!box) box = ChangedBox{x, y, x, y};
                box->max_x = x;
              }
            }
            if (paint) {
              const Rgba view = changed_view_colour(left_out, x, y, difference, threshold, l);
              const Rgba over = overlay_colour(left_out, x, y, difference, threshold);
              std::memcpy(output.changed_view.data() + i * 4, view.data(), 4);
              std::memcpy(output.overlay.data() + i * 4, over.data(), 4);
            }
          }
          if (box) {
            PixelTotals row_box;
            row_box.bounds = box;
            run.combine(row_box);
          }
        }
        return run;
      },
      [](PixelTotals a, const PixelTotals& b) {
        a.combine(b);
        return a;
      });
  // Totals of a stopped run lack rows, so they are discarded.
  if (stopped) return std::nullopt;
  return totals;
}

}  // namespace quorvel::comparison::binary
