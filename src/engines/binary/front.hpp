#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/binary/pixels.hpp"
#include "engines/bytes/byte_comparison.hpp"
#include "formats/domain/image_records.hpp"
#include "formats/domain/structured_comparison_result.hpp"
#include "base/errors/app_error.hpp"

namespace quorvel::comparison::binary {

// The alignments two images of different sizes may be placed in on the comparison canvas.
inline constexpr std::string_view ALIGN_TOP_LEFT = "topLeft";
inline constexpr std::string_view ALIGN_CENTER = "center";

struct BinaryCompareOptions {
  // Only the first this many byte ranges are reported; none: all.
  std::optional<std::uint64_t> byte_range_limit;
  // ALIGN_TOP_LEFT or ALIGN_CENTER.
  std::string alignment{ALIGN_TOP_LEFT};
  std::vector<domain::ImageIgnoreRegion> ignore_regions;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // The frame of animated images to compare, counted from 0.
  std::uint32_t frame = 0;
  bool count_metadata = false;
  // A pixel counts as changed when a channel changes by more than this.
  std::uint8_t threshold = 16;
  // Paint and encode the four preview images (the command line shows none, so asks for none).
  bool previews = false;
};

// The byte alignment's bounds in a binary comparison.
bytes::ByteLimits binary_byte_limits() noexcept;

// A binary comparison: the two files' facts compared as data, with the warnings and the counts,
// and the byte comparison when the files were not compared as images.
struct BinaryComparisonResult {
  domain::StructuredComparisonResult structured;
  std::optional<bytes::ByteComparison> byte_comparison;
  std::vector<domain::ImageMetadataProperty> metadata;
  // Whether the metadata is that of executables (Mach-O) rather than of images.
  bool executable_metadata = false;
  // With a pixel comparison, or executables' metadata: whether changed properties count.
  bool metadata_counted = false;
  std::string alignment;
  std::vector<domain::ImageIgnoreRegion> ignore_regions;
  // The right image's shift as applied: the options' without a pixel comparison.
  std::pair<std::int32_t, std::int32_t> applied_offset;
  std::uint32_t compared_frame = 0;
  // Both frame counts, when either file has two frames or more.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_counts;
  bool dimensions_mismatch = false;
  // Both files' first bytes read as text (and no pixels were compared).
  bool both_read_as_text = false;

  // {"width", "height"} of each file's facts (the full sizes with a pixel comparison).
  value::Value left_dimensions;
  value::Value right_dimensions;
  // The pixel comparison's measures: all present when the files were compared as images.
  std::optional<double> changed_ratio;
  std::optional<std::uint64_t> changed_pixels;
  std::optional<std::uint64_t> total_pixels;
  std::optional<double> mean_absolute_error;
  std::optional<double> root_mean_square_error;
  std::optional<double> similarity;
  std::optional<std::uint8_t> maximum_channel_delta;
  // Only with ignore regions in the options.
  std::optional<std::uint64_t> ignored_pixels;
  std::optional<std::uint64_t> ignored_changed_pixels;
  std::optional<domain::ImageDifferenceBounds> changed_bounds;
  std::vector<domain::ImageDifferenceBounds> changed_regions;
  std::optional<PixelPair> comparison_canvas;
  std::optional<std::uint32_t> offset_limit;
  // Left image, right image, changed pixels view, overlay: data URLs.
  std::array<std::optional<std::string>, 4> previews;
  std::pair<std::optional<double>, std::optional<double>> region_scale;
  struct Placements {
    PixelPair left_origin;
    PixelPair left_size;
    PixelPair right_origin;
    PixelPair right_size;
  };
  std::optional<Placements> placements;
};

// Compares two files of any kind: images by their pixels where that can be done, any other pair
// (and images that cannot) by their bytes. Fails on options out of range, on a file that cannot
// be inspected or read, or on one that changed while it was compared.
std::expected<BinaryComparisonResult, errors::AppError> compare_with_options(const std::filesystem::path& left,
                                                                             const std::filesystem::path& right,
                                                                             const BinaryCompareOptions& options);

}  // namespace quorvel::comparison::binary
