#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What a drawing embeds as data: URLs, checked before the renderer decodes it: the renderer
// decodes an embedded image at its full size, whatever the comparison's limits.

namespace quorvel::comparison::image_decode::svg {

// The first reason to refuse a drawing for what it embeds: an image whose header gives it more
// pixels than the comparison reads, or drawings embedded in one another too deep; none when all
// is within the limits. `depth` counts the drawings this one is embedded in; `inflated` the bytes
// decompressed so far, which stay within the drawing size limit.
std::optional<std::string> embedded_refusal(std::string_view drawing, std::size_t depth, std::uint64_t& inflated);

// The width and height a raster image's header gives, for the formats the renderer's image loaders
// read; none when the bytes are no such image or say no size. `media_type` is the data URL's.
std::optional<std::pair<std::uint32_t, std::uint32_t>> embedded_image_size(std::string_view bytes,
                                                                           std::string_view media_type);

// The refusal checks of one drawing's own text, without what it embeds.
std::optional<std::string> own_refusal(std::string_view bytes);

}  // namespace quorvel::comparison::image_decode::svg
