#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "formats/image/decoded/decoded_image.hpp"

namespace quorvel::comparison::image_decode {

// A decoded image, or a reason (a lower-case clause) or a cancellation.
using DecodeResult = std::expected<DecodedImage, DecodeFailure>;

// The whole file as the caller read it, decoded instead of a read of its own.
struct HeldFile {
  std::span<const std::uint8_t> bytes;
  // When set, told from the decoding thread that the decoder will read none of the first n bytes
  // again, so that their memory may be given back meanwhile: as it goes when `restore` is set too
  // (a PNG decoder), else once it is done.
  std::function<void(std::size_t)> read_past;
  // Brings back what `read_past` let go, for a decoder that must read the bytes again from their
  // start (a PNG decoder meeting damaged data); false when it could not.
  std::function<bool()> restore;
};

// One image file as comparison-sized 8-bit RGBA with its facts and notes. `frame` is zero-based:
// 0 is the first or only image, n the (n+1)-th frame of an animation. `cancel` answers true once
// the comparison has been canceled. Safe to call on two threads at once. `whole_file`, when its
// bytes are not empty, is what is decoded.
DecodeResult decode(const std::filesystem::path& path, std::uint32_t frame, const std::function<bool()>& cancel,
                    const HeldFile& whole_file = {});

// Every file that is not an SVG drawing: `extension` lower-cased, `head` the file's first bytes
// (at most 512); `whole_file` as decode's.
DecodeResult decode_raster(const std::filesystem::path& path, std::string_view extension,
                           std::span<const unsigned char> head, std::uint32_t frame,
                           const std::function<bool()>& cancel, const HeldFile& whole_file = {});

// The platform's decoder of the file's primary image (camera raw and HEIF-family files, and the
// fallback of the built-in decoders).
DecodeResult platform_decode(const std::filesystem::path& path, const std::function<bool()>& cancel);

// The largest PNG image inside an icon file, or none.
std::optional<std::vector<std::uint8_t>> largest_icon_png(const std::filesystem::path& path);

// The extension the decoder goes by: the text after the last "." of the last component (not its
// first character), valid UTF-8, lower-cased in ASCII; empty when there is none.
std::string path_extension(const std::filesystem::path& path);

}  // namespace quorvel::comparison::image_decode
