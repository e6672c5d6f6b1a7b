#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/image/decode.hpp"
#include "formats/image/decoded/pixels.hpp"
#include "formats/image/format.hpp"

// What the built-in decoders of each format share: their failures by kind, the stored colour
// type they report, and the pixels they hand back in their own type.

namespace quorvel::comparison::image_decode {

using CancelCheck = std::function<bool()>;

// A decoder's failure, by kind; truncation is told by the structure of the file, never by the
// words of a library's message.
enum class FailureKind : std::uint8_t { limit, truncated, decoding, parameter, encoding, io, unsupported, canceled };

struct DecoderError {
  FailureKind kind = FailureKind::decoding;
  std::string text;
  // Set when the failure came while pixels or frames were read, not while the decoder was made.
  bool while_reading = false;
  // A finished reason that passes unchanged (the size sentences, a decoder library not loaded).
  std::optional<std::string> reason;
};

// The colour type stored in the file.
enum class Layout : std::uint8_t { alpha, grey, grey_alpha, rgb, rgb5, rgba, rgb_float, rgba_float, cmyk, indexed };

struct Stored {
  Layout layout = Layout::rgba;
  std::uint16_t bits_per_pixel = 32;
};

struct Raster {
  PixelBuffer pixels;
  Stored stored;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<std::uint8_t> orientation;
};

using RasterResult = std::expected<Raster, DecoderError>;

inline DecoderError failure(FailureKind kind, std::string text, bool while_reading = true) {
  return DecoderError{kind, std::move(text), while_reading, std::nullopt};
}

// validate_source of a header's size, as a limit failure with the size sentence.
std::optional<DecoderError> header_refusal(std::uint32_t width, std::uint32_t height);
// A limit failure when a buffer of `bytes` would pass the allocation limit.
std::optional<DecoderError> allocation_refusal(std::uint64_t bytes);
// A zero-filled pixel buffer after the header and allocation checks.
std::expected<PixelBuffer, DecoderError> new_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                                    Sample sample);

// The formats decoded by hand and through libraries. Each checks the header's size before any
// pixel buffer exists.
RasterResult read_png(std::span<const std::uint8_t> file, const CancelCheck& cancel);
// read_png of the caller's bytes `held.bytes`, telling `held.read_past` as it goes.
RasterResult read_png_held(const HeldFile& held, const CancelCheck& cancel);
RasterResult read_jpeg(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_gif(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_webp(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_tiff(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_bmp(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_ico(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_pnm(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_tga(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_hdr(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_exr(std::span<const std::uint8_t> file, const CancelCheck& cancel);
RasterResult read_qoi(std::span<const std::uint8_t> file, const CancelCheck& cancel);

// An animation frame, composited on the full canvas as 8-bit RGBA: the frame at `index` (from
// 0), or the last one when there are fewer; none when the file is not animated (or, for GIF,
// holds no frame), after which the ordinary path is used.
using FrameResult = std::expected<std::optional<Raster>, DecoderError>;
FrameResult read_png_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel);
FrameResult read_gif_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel);
FrameResult read_webp_frame(std::span<const std::uint8_t> file, std::uint32_t index, const CancelCheck& cancel);

}  // namespace quorvel::comparison::image_decode
