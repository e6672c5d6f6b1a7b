/*
 * Decides whether an image size is acceptable and how far a decoded image is scaled down. The
 * checks return nothing for a size that passes and a finished sentence for one that does not.
 * Scaling starts once a size is over the canvas limits but aims at smaller targets, and it uses
 * one factor for both sides to keep the proportions.
 */
#include "formats/image/decoded/limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvel::comparison::image_decode {

thread_local bool FULL_SIZE = false;

namespace {

constexpr std::uint32_t SOURCE_SIDE = 65'535;
constexpr std::uint64_t SOURCE_AREA = 120'000'000;
constexpr std::uint64_t FRAME_AREA = 67'108'864;
constexpr std::uint32_t CANVAS_SIDE = 16'384;
constexpr std::uint64_t CANVAS_AREA = 16'777'216;
// Both targets are 15/16 of the canvas limits, so an image just over a limit lands clearly below
// it: 16385 by 1 becomes 15360 by 1.
constexpr double TARGET_SIDE = 15'360.0;
constexpr double TARGET_AREA = 15'728'640.0;

bool within(std::uint32_t width, std::uint32_t height, std::uint32_t side, std::uint64_t area) {
  // The product is taken in 64 bits; in 32 bits a large area could wrap to a small number and
  // pass.
  return width <= side && height <= side && std::uint64_t{width} * height <= area;
}

std::string header_sentence(std::uint32_t width, std::uint32_t height, unsigned megapixels) {
  return fmt::format(
      "the image's header gives it a size of {}\u00d7{} pixels; pixel comparison is limited to {} megapixels and {} "
      "pixels per side",
      width, height, megapixels, SOURCE_SIDE);
}

std::uint32_t scaled_side(std::uint32_t side, double factor) {
  const double value = std::floor(side * factor);
  std::uint32_t result = 0;
  // Converting a double outside the range of uint32_t is undefined, so large values are capped
  // first. A NaN fails both tests and ends as 1, as does a side that floors to 0.
  if (value >= 4'294'967'295.0) {
    result = 4'294'967'295U;
  } else if (value > 0) {
    result = static_cast<std::uint32_t>(value);
  }
  return std::max<std::uint32_t>(result, 1);
}

}  // namespace

std::optional<std::string> validate_source(std::uint32_t width, std::uint32_t height) {
  if (within(width, height, SOURCE_SIDE, SOURCE_AREA)) return std::nullopt;
  return header_sentence(width, height, 120);
}

std::string source_limit_sentence(std::uint32_t width, std::uint32_t height) {
  return header_sentence(width, height, 120);
}

std::optional<std::string> validate_frame(std::uint32_t width, std::uint32_t height) {
  if (within(width, height, SOURCE_SIDE, FRAME_AREA)) return std::nullopt;
  return header_sentence(width, height, 67);
}

std::optional<std::string> validate_canvas(std::uint32_t width, std::uint32_t height) {
  if (within(width, height, CANVAS_SIDE, CANVAS_AREA)) return std::nullopt;
  return fmt::format(
      "the decoded image is {}\u00d7{}; pixel comparison is limited to {} megapixels and {} pixels per side", width,
      height, 16, CANVAS_SIDE);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> comparison_size(std::uint32_t width, std::uint32_t height) {
  if (within(width, height, CANVAS_SIDE, CANVAS_AREA)) return std::nullopt;
  const double by_side = TARGET_SIDE / std::max(width, height);
  const double by_area = std::sqrt(TARGET_AREA / (static_cast<double>(width) * height));
  // A comparison that is undefined (a NaN) keeps the side bound.
  const double factor = by_area < by_side ? by_area : by_side;
  const std::uint32_t new_width = scaled_side(width, factor);
  const std::uint32_t new_height = scaled_side(height, factor);
  if (new_width == width && new_height == height) return std::nullopt;
  return std::pair{new_width, new_height};
}

}  // namespace quorvel::comparison::image_decode
