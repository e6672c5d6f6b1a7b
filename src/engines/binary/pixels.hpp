#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/binary/full_size.hpp"
#include "engines/binary/pixel_rows.hpp"
#include "formats/image/decode.hpp"
#include "formats/image/decoded/decoded_image.hpp"
#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

struct BinaryCompareOptions;

using PixelPair = std::pair<std::uint32_t, std::uint32_t>;

// The result of comparing two images pixel by pixel. Positions are canvas pixels of the sizes
// compared (which are smaller than the full sizes when the decoder scaled an image down).
struct PixelDiff {
  // PNG data URLs; empty unless previews were asked for.
  std::string left_preview;
  std::string right_preview;
  std::string changed_preview;
  std::string overlay_preview;
  std::vector<domain::ImageDifferenceBounds> changed_regions;
  std::vector<std::string> notes;
  image_decode::DecodedFacts left_facts;
  image_decode::DecodedFacts right_facts;
  std::optional<std::uint32_t> offset_limit;
  double changed_ratio = 0;
  std::uint64_t changed_pixels = 0;
  std::uint64_t compared_pixels = 0;
  std::uint64_t ignored_pixels = 0;
  std::uint64_t ignored_changed_pixels = 0;
  double mean_absolute_error = 0;
  double root_mean_square_error = 0;
  double similarity = 1;
  PixelPair left_origin;
  PixelPair left_size;
  PixelPair right_origin;
  PixelPair right_size;
  PixelPair left_full_size;
  PixelPair right_full_size;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  std::optional<domain::ImageDifferenceBounds> changed_bounds;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  bool full_sizes_differ = false;
  std::uint8_t maximum_channel_delta = 0;
  // Two images of one size matched only scaled down: the full-size check was not made (or could
  // not be), so their equality is unverified and the note on it counts as a warning.
  bool unverified_match = false;

  // Factors from compared to full-size pixels, when both images were scaled alike.
  std::optional<std::pair<double, double>> region_scale() const;
};

// Compared, canceled, or unavailable with the sentences that say why (each becomes a warning,
// and the files are compared by their bytes).
struct PixelOutcome {
  enum class Kind : std::uint8_t { Compared, Canceled, Unavailable };
  Kind kind = Kind::Unavailable;
  std::vector<std::string> sentences;
  std::optional<PixelDiff> diff;
};

// What a caller asks of a pixel comparison beyond the options.
struct PixelRequest {
  // Paint and encode the four previews (the command line shows none).
  bool previews = false;
  // The full-size comparison of scaled pairs; none: never compared again.
  std::function<std::optional<FullSizeChange>(std::uint64_t full_pixels)> full_size;
  std::function<bool()> cancel;
};

// Both images on one canvas: the alignment ("center" or any other text: top left) and the right
// image's shift, or the sentence that says why they do not fit.
std::expected<CanvasPlacement, std::string> place(std::uint32_t left_width, std::uint32_t left_height,
                                                  std::uint32_t right_width, std::uint32_t right_height,
                                                  std::string_view alignment, std::int32_t dx, std::int32_t dy);

// The offset cut, when needed, to the largest magnitude whose canvas fits: the placement, the
// applied offset and the magnitude kept; the sentence when not even the zero offset fits.
struct FittedOffset {
  CanvasPlacement placement;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::optional<std::uint32_t> limit;
};
std::expected<FittedOffset, std::string> fit_offset(std::uint32_t left_width, std::uint32_t left_height,
                                                    std::uint32_t right_width, std::uint32_t right_height,
                                                    std::string_view alignment, std::int32_t dx, std::int32_t dy);

// Two decoded images compared under the options; `left_frames` and `right_frames` as inspected.
PixelOutcome compare_decoded(image_decode::DecodedImage left, image_decode::DecodedImage right,
                             const BinaryCompareOptions& options, std::uint32_t left_frames,
                             std::uint32_t right_frames, const PixelRequest& request = {});

// Both files decoded (the right one on a thread of its own) and compared. `left_file` and
// `right_file`, when their bytes are not empty, are the whole files as the caller read them,
// decoded instead of read again (as image_decode::decode's `whole_file`).
PixelOutcome compare_pixels(const std::filesystem::path& left, const std::filesystem::path& right,
                            const BinaryCompareOptions& options, std::uint32_t left_frames,
                            std::uint32_t right_frames, bool previews = false,
                            const image_decode::HeldFile& left_file = {},
                            const image_decode::HeldFile& right_file = {});

}  // namespace quorvel::comparison::binary
