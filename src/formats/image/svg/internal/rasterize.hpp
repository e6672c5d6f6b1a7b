#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The renderer behind svg::read_and_render, kept apart so that its library stays in one file.

namespace quorvel::comparison::image_decode::svg {

struct Drawing;

// A drawing parsed from UTF-8 bytes without a base file (so only data: URLs load), or the
// renderer's description of why not.
std::expected<std::shared_ptr<Drawing>, std::string> parse(std::string_view bytes);
// Its size in user units.
std::pair<double, double> user_size(const Drawing& drawing);
// Straight-alpha RGBA of width × height with the drawing filling it; none when no buffer of
// that size can be made.
std::optional<std::vector<std::uint8_t>> rasterize(const Drawing& drawing, std::uint32_t width, std::uint32_t height,
                                                   double user_width, double user_height);

}  // namespace quorvel::comparison::image_decode::svg
