#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "formats/image/decoded/decoded_image.hpp"
#include "formats/domain/image_records.hpp"
#include "base/file_io/huge_pages.hpp"

namespace quorvel::comparison::binary {

// Where both images lie on the common canvas, and its size.
struct CanvasPlacement {
  std::uint32_t left_x = 0;
  std::uint32_t left_y = 0;
  std::uint32_t right_x = 0;
  std::uint32_t right_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CanvasPlacement&, const CanvasPlacement&) = default;
};

struct ChangedBox {
  std::uint32_t min_x = 0;
  std::uint32_t min_y = 0;
  std::uint32_t max_x = 0;
  std::uint32_t max_y = 0;

  friend bool operator==(const ChangedBox&, const ChangedBox&) = default;
};

// Totals of a run of rows; integer sums, minima and maxima, so any split adds up the same.
struct PixelTotals {
  std::uint64_t changed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t ignored_changed = 0;
  std::uint64_t absolute_sum = 0;
  std::uint64_t square_sum = 0;
  std::optional<ChangedBox> bounds;
  std::uint8_t maximum_delta = 0;

  void combine(const PixelTotals& other) noexcept;
  friend bool operator==(const PixelTotals&, const PixelTotals&) = default;
};

using Rgba = std::array<std::uint8_t, 4>;

// The four channel differences of two canvas pixels: colours weighted by alpha unless both are
// opaque, so whatever colour a transparent pixel stores does not count.
std::array<std::uint8_t, 4> channel_differences(const std::uint8_t* left, const std::uint8_t* right) noexcept;
// The largest of the four.
std::uint8_t pixel_difference(const std::uint8_t* left, const std::uint8_t* right) noexcept;

// The preview colours of one canvas pixel.
Rgba changed_view_colour(bool ignored, std::uint32_t x, std::uint32_t y, std::uint8_t difference,
                         std::uint8_t threshold, const std::uint8_t* left) noexcept;
Rgba overlay_colour(bool ignored, std::uint32_t x, std::uint32_t y, std::uint8_t difference,
                    std::uint8_t threshold) noexcept;

// Both canvases, drawn at once. An image that fills the canvas from its corner is composited in
// its own buffer, which is moved in: a large pair needs no third and fourth copy.
std::pair<image_decode::RgbaImage, image_decode::RgbaImage> draw_canvases(image_decode::RgbaImage left,
                                                                          image_decode::RgbaImage right,
                                                                          const CanvasPlacement& placement);

// A canvas-sized mask of the pixels the regions (in left-image pixels) leave out; empty without regions.
std::vector<std::uint8_t> ignore_mask(std::span<const domain::ImageIgnoreRegion> regions,
                                      const CanvasPlacement& placement);

// What the row loop leaves behind besides its totals.
struct RowOutput {
  // Zeroed by the system: only the changed pixels are written, and pages never written cost nothing.
  file_io::ZeroedArray<std::uint8_t> changed_mask;
  // Filled only when asked for.
  std::vector<std::uint8_t> changed_view;
  std::vector<std::uint8_t> overlay;
};

// Compares every canvas pixel; none when `cancel` asks to stop.
std::optional<PixelTotals> compare_rows(const image_decode::RgbaImage& left, const image_decode::RgbaImage& right,
                                        std::span<const std::uint8_t> ignored, std::uint8_t threshold,
                                        bool paint, RowOutput& output, const std::function<bool()>& cancel);

}  // namespace quorvel::comparison::binary
