#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "formats/image/decoded/decoded_image.hpp"
#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

// Above this many pixels a pair is compared again at full size in bands, never holding both
// images at once.
inline constexpr std::uint64_t FULL_SIZE_LIMIT = 100'000'000;
// Above this many pixels the two full-size decodes run one after the other.
inline constexpr std::uint64_t FULL_SIZE_SIDE_BY_SIDE = 50'000'000;
// The rows of one side kept at a time by the banded check.
inline constexpr std::size_t FULL_SIZE_BAND_BYTES = 64 * 1024 * 1024;

struct FullSizeChange {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint64_t count = 0;
  std::uint8_t maximum_delta = 0;

  friend bool operator==(const FullSizeChange&, const FullSizeChange&) = default;
};

// Decodes one file at full size: its pixels, or none.
using FullSizeDecoder =
    std::function<std::optional<image_decode::RgbaImage>(const std::filesystem::path&, std::uint32_t frame)>;

// The decoder the comparison uses: image_decode::decode with scaling turned off on this thread.
std::optional<image_decode::RgbaImage> decode_full_size(const std::filesystem::path& path, std::uint32_t frame);

// Two decoded images of one size compared pixel by pixel, with the pixel comparison's difference,
// so colours stored under transparent pixels do not count here either.
std::optional<FullSizeChange> compare_full_size(const image_decode::RgbaImage& left,
                                                const image_decode::RgbaImage& right, std::uint8_t threshold);

// Both files decoded again at full size (side by side up to FULL_SIZE_SIDE_BY_SIDE pixels, else
// one after the other, and above FULL_SIZE_LIMIT in bands) and compared; none when either cannot
// be decoded or the sizes differ.
std::optional<FullSizeChange> full_size_change(const std::filesystem::path& left,
                                               const std::filesystem::path& right, std::uint64_t full_pixels,
                                               std::uint32_t frame, std::uint8_t threshold,
                                               const FullSizeDecoder& decoder = decode_full_size);

// The same answer as compare_full_size, with at most one image decoded at a time: the rows of
// both are fingerprinted, and only rows whose fingerprints differ are compared, a band of at most
// `band_bytes` of one side's rows at a time against the other side decoded again. Costs two
// decodes, and one more for each band.
std::optional<FullSizeChange> banded_full_size_change(const std::filesystem::path& left,
                                                      const std::filesystem::path& right, std::uint32_t frame,
                                                      std::uint8_t threshold,
                                                      const FullSizeDecoder& decoder = decode_full_size,
                                                      std::size_t band_bytes = FULL_SIZE_BAND_BYTES);

// A full-size box mapped onto a canvas of `canvas_width`×`canvas_height`.
domain::ImageDifferenceBounds map_full_size_box(const FullSizeChange& change, std::uint32_t canvas_width,
                                                std::uint32_t canvas_height, std::uint32_t full_width,
                                                std::uint32_t full_height);

}  // namespace quorvel::comparison::binary
