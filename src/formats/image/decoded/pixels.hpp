#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/image/decoded/decoded_image.hpp"

namespace quorvel::comparison::image_decode {

enum class Sample : std::uint8_t { u8, u16, f32 };

// Decoded pixels in the decoder's own type: 1 to 4 channels (grey, grey and alpha, RGB, RGBA) of
// 8 or 16 bits (native byte order) or 32-bit floats, rows without gaps.
struct PixelBuffer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 4;
  Sample sample = Sample::u8;
  std::vector<std::uint8_t> bytes;

  std::size_t sample_size() const { return sample == Sample::u8 ? 1 : sample == Sample::u16 ? 2 : 4; }
  std::size_t pixel_size() const { return channels * sample_size(); }
  std::size_t row_size() const { return std::size_t{width} * pixel_size(); }
  bool has_alpha() const { return channels == 2 || channels == 4; }
};

// Resized to exactly width × height (both at least 1), keeping the pixel type: a separable
// triangle filter whose support widens with the reduction, rows on the shared pool. Alpha is not
// treated: callers premultiply where it matters.
PixelBuffer scaled(const PixelBuffer& source, std::uint32_t width, std::uint32_t height);

// 8-bit RGBA. Floating-point values are clipped to 0…1 and given the sRGB transfer curve; the
// high-dynamic-range note is added to `notes` when a value was brighter than white.
RgbaImage to_rgba(PixelBuffer&& source, std::vector<std::string>& notes);

// Straight into premultiplied alpha and back, in place, on 8-bit RGBA.
void premultiply(std::span<std::uint8_t> rgba);
void unpremultiply(std::span<std::uint8_t> rgba);
// Whether any pixel of 8-bit RGBA is not opaque; stops at the first.
bool has_translucency(std::span<const std::uint8_t> rgba);

// Turned and mirrored as EXIF orientations 1 to 8 ask (5 to 8 swap width and height).
PixelBuffer oriented(PixelBuffer&& source, std::uint8_t orientation);
RgbaImage oriented(RgbaImage&& source, std::uint8_t orientation);

// Scales an image with alpha to the comparison size when it is over it (premultiplied around
// the resize when any pixel is translucent), unless FULL_SIZE is set; `scaled_from` records the
// size before, unless it was set already.
void fit_for_comparison(DecodedImage& decoded);

inline constexpr const char* HIGH_DYNAMIC_RANGE_NOTE =
    "High-dynamic-range values brighter than white are clipped to white for pixel comparison";

}  // namespace quorvel::comparison::image_decode
