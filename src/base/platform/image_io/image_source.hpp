#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The stand-in for the platform's image source on Linux: HEIF-family files (libheif) and camera
// raw files (libraw) expose what the platform decoder's caller asks of an image source: how many
// images, the primary one's properties, and its pixels. Anything else cannot be opened.

namespace quorvel::platform::image_io {

struct Properties {
  std::optional<std::int64_t> pixel_width;
  std::optional<std::int64_t> pixel_height;
  std::optional<std::int64_t> orientation;
  std::optional<std::int64_t> depth;
  std::optional<std::string> color_model;
  std::optional<std::string> profile_name;
};

// Straight-alpha 8-bit RGBA, as stored (the orientation is not applied).
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class ImageSource {
 public:
  // None when the file is not one the stand-in reads.
  static std::unique_ptr<ImageSource> open(const std::filesystem::path& path);
  virtual ~ImageSource() = default;

  virtual std::size_t count() const = 0;
  // The primary image's properties; none when they cannot be read.
  virtual std::optional<Properties> properties() = 0;
  // The primary image's pixels; none when it cannot be decoded.
  virtual std::optional<Pixels> decode() = 0;
};

// What stands in for the platform decoder, for the notes that name it.
inline constexpr const char* SUBSTITUTES = "libheif and libraw";

}  // namespace quorvel::platform::image_io
