#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/image/decoded/decoded_image.hpp"

// The Photoshop composite reader: the flattened image a PSD or PSB file stores after its layers,
// as 8-bit RGBA. Layers are not rendered.

namespace quorvel::comparison::image_decode::psd {

struct PsdFailure {
  enum class Kind : std::uint8_t { canceled, unsupported, damaged };
  Kind kind = Kind::damaged;
  std::string reason;
};

enum class ColorMode : std::uint16_t { bitmap = 0, grayscale = 1, indexed = 2, rgb = 3, cmyk = 4 };

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t channels = 0;
  std::uint16_t depth = 0;
  ColorMode mode = ColorMode::rgb;
  bool psb = false;
};

struct Resources {
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<std::uint16_t> transparent_index;
  std::optional<std::vector<std::uint32_t>> alpha_identifiers;
  std::optional<bool> merged_data;
};

struct LayerFacts {
  std::optional<std::int16_t> layer_count;
  bool merged_transparency = false;
};

std::expected<DecodedImage, PsdFailure> read_image(const std::filesystem::path& path,
                                                   const std::function<bool()>& cancel);

// The channel that holds the composite's transparency, or none.
std::optional<std::uint16_t> transparency_channel(std::uint16_t channels, ColorMode mode, const Resources& resources,
                                                  const LayerFacts& layers);

// Undoes compositing over white for the partly transparent pixels of 8-bit RGBA (`black`, when
// not empty, one value a pixel treated too).
void remove_white(std::span<std::uint8_t> rgba, std::span<std::uint8_t> black, unsigned components);

}  // namespace quorvel::comparison::image_decode::psd
