#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

inline constexpr std::size_t MAXIMUM_IGNORE_REGIONS = 100;
// Pixels the right image may be shifted in each direction, either way.
inline constexpr std::int64_t MAXIMUM_IMAGE_OFFSET = 16384;

// The right image's shift: pixels to the right and down (negative: left and up).
using ImageOffset = std::pair<std::int32_t, std::int32_t>;

// The first limit of a pixel comparison's options that is broken, in words; nothing when all hold.
std::optional<std::string> validate_image_options(std::span<const domain::ImageIgnoreRegion> regions,
                                                  std::int32_t offset_x, std::int32_t offset_y);

// "DX,DY" in whole pixels; `name` (an option or a manifest key) names the value in messages.
std::expected<ImageOffset, std::string> parse_image_offset(std::string_view name, std::string_view text);

// "X,Y,WIDTH,HEIGHT" in whole pixels of the left image.
std::expected<domain::ImageIgnoreRegion, std::string> parse_ignore_region(std::string_view name,
                                                                          std::string_view text);

}  // namespace quorvel::comparison::binary
