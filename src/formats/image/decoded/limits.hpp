#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quorvel::comparison::image_decode {

// Dimensions in a file's header, before any pixel exists.
std::optional<std::string> validate_source(std::uint32_t width, std::uint32_t height);
// The canvas of an animation, before its frames are read.
std::optional<std::string> validate_frame(std::uint32_t width, std::uint32_t height);
// The sentence of validate_source, for a size refused by another measure.
std::string source_limit_sentence(std::uint32_t width, std::uint32_t height);
// The pixel size of a rendered drawing.
std::optional<std::string> validate_canvas(std::uint32_t width, std::uint32_t height);

// The size an image is scaled down to for comparison, or none when it fits as it is.
std::optional<std::pair<std::uint32_t, std::uint32_t>> comparison_size(std::uint32_t width, std::uint32_t height);

// The most bytes any one decoding buffer may take.
inline constexpr std::uint64_t ALLOCATION_LIMIT = 512ULL * 1024 * 1024;

}  // namespace quorvel::comparison::image_decode
