#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel::comparison::image_decode {

// The raster formats the built-in decoder knows by name or signature.
enum class Format : std::uint8_t { png, jpeg, gif, webp, pnm, tiff, tga, dds, bmp, ico, hdr, exr, farbfeld, avif, qoi, pcx };

// The format a lower-case extension names, or none.
std::optional<Format> format_from_extension(std::string_view extension);
// The format the first bytes of a file show by their signature, or none.
std::optional<Format> format_from_content(std::span<const unsigned char> head);
// The format's first usual extension in capitals: "PNG", "JPG", ...
std::string_view format_label(Format format);

}  // namespace quorvel::comparison::image_decode
