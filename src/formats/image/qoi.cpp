/*
 * Decodes a QOI image held in memory into a raster, leaving the pixel work to the qoi library. The
 * header is parsed here first, so that bad dimensions and oversized images are refused before the
 * library allocates anything. QOI_IMPLEMENTATION makes this source file hold the library's
 * function bodies, so it must come before the include and be defined in one source file of the
 * program.
 */
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdlib>
#include <cstring>

#include "formats/image/internal/raster.hpp"

namespace quorvel::comparison::image_decode {

RasterResult read_qoi(std::span<const std::uint8_t> file, const CancelCheck& cancel) {
  constexpr std::size_t HEADER = 14;
  constexpr std::size_t PADDING = 8;
  if (file.size() < HEADER || std::memcmp(file.data(), "qoif", 4) != 0)
    return std::unexpected(failure(file.size() < HEADER ? FailureKind::truncated : FailureKind::decoding,
                                   "invalid QOI header", false));
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 | file[at + 3];
  };
  const std::uint32_t width = be32(4), height = be32(8);
  const unsigned channels = file[12];
  if (width == 0 || height == 0 || (channels != 3 && channels != 4) || file[13] > 1)
    return std::unexpected(failure(FailureKind::decoding, "invalid QOI header", false));
  if (auto refusal = header_refusal(width, height)) return std::unexpected(*refusal);
  if (auto refusal = allocation_refusal(std::uint64_t{width} * height * channels)) return std::unexpected(*refusal);
  if (file.size() < HEADER + PADDING) return std::unexpected(failure(FailureKind::truncated, "no QOI data"));
  qoi_desc desc{};
  // Passing the header's own channel count makes the output width * height * channels bytes, the
  // length copied below. The library takes the file size as an int, hence the cap.
  void* decoded = qoi_decode(file.data(), static_cast<int>(std::min<std::size_t>(file.size(), INT32_MAX)), &desc,
                             static_cast<int>(channels));
  if (decoded == nullptr) return std::unexpected(failure(FailureKind::decoding, "invalid QOI data"));
  PixelBuffer pixels{width, height, static_cast<std::uint8_t>(channels), Sample::u8, {}};
  const auto* bytes = static_cast<const std::uint8_t*>(decoded);
  pixels.bytes.assign(bytes, bytes + std::size_t{width} * height * channels);
  std::free(decoded);
  // The library call cannot be interrupted, so cancellation is checked once it has returned.
  if (cancel && cancel()) return std::unexpected(failure(FailureKind::canceled, {}));
  Raster raster;
  raster.pixels = std::move(pixels);
  raster.stored = channels == 4 ? Stored{Layout::rgba, 32} : Stored{Layout::rgb, 24};
  return raster;
}

}  // namespace quorvel::comparison::image_decode
