#include "comparison/image_decode/internal/raster.hpp"

// Formats read by hand that this build does not read yet: they go to the platform decoder.

namespace quorvel::comparison::image_decode {

namespace {
RasterResult not_read() { return std::unexpected(failure(FailureKind::unsupported, "format not read", false)); }
}  // namespace

RasterResult read_bmp(std::span<const std::uint8_t>, const CancelCheck&) { return not_read(); }
RasterResult read_ico(std::span<const std::uint8_t>, const CancelCheck&) { return not_read(); }
RasterResult read_pnm(std::span<const std::uint8_t>, const CancelCheck&) { return not_read(); }
RasterResult read_tga(std::span<const std::uint8_t>, const CancelCheck&) { return not_read(); }
RasterResult read_hdr(std::span<const std::uint8_t>, const CancelCheck&) { return not_read(); }

}  // namespace quorvel::comparison::image_decode
