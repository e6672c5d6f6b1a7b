#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quorvel::comparison::binary {

inline constexpr std::string_view PNG_DATA_URL_PREFIX = "data:image/png;base64,";

// Standard Base64 with '=' padding.
std::string base64(std::span<const std::uint8_t> bytes);

// RGBA pixels written as a PNG data URL (fast compression, every row filter), or the sentence
// that says why they could not be.
std::expected<std::string, std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height);

}  // namespace quorvel::comparison::binary
