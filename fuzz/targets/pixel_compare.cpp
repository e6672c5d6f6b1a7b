// The pixel comparison's in-memory core: two small RGBA images and the options, all from the bytes,
// through placement, the canvases, the row loop, the regions and the full-size rule. Changed pixels
// never outnumber compared ones, every region lies inside the canvas and the changed bounds, and an
// image compared with itself changes nothing. The banded full-size check, with bands of a few
// rows, gives what the whole-image one gives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engines/binary/front.hpp"
#include "engines/binary/full_size.hpp"
#include "engines/binary/pixels.hpp"
#include "driver/fuzz_check.hpp"

namespace {

using namespace quorvel;
using comparison::image_decode::DecodedImage;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::int32_t signed16() { return static_cast<std::int16_t>(byte() | (byte() << 8)); }
};

DecodedImage image(Reader& in, bool scaled) {
  DecodedImage out;
  out.image.width = in.byte() % 40;
  out.image.height = in.byte() % 40;
  out.image.pixels.resize(std::size_t{out.image.width} * out.image.height * 4);
  for (auto& value : out.image.pixels) value = in.byte();
  if (scaled) out.scaled_from = std::pair{out.image.width * 3u, out.image.height * 3u};
  return out;
}

void check(const comparison::binary::PixelOutcome& outcome) {
  using Kind = comparison::binary::PixelOutcome::Kind;
  FUZZ_CHECK(outcome.kind != Kind::Canceled);
  if (outcome.kind == Kind::Unavailable) {
    FUZZ_CHECK(outcome.sentences.size() == 1 && !outcome.diff);
    return;
  }
  const auto& diff = *outcome.diff;
  FUZZ_CHECK(diff.changed_pixels <= diff.compared_pixels);
  FUZZ_CHECK(diff.compared_pixels + diff.ignored_pixels == std::uint64_t{diff.canvas_width} * diff.canvas_height);
  FUZZ_CHECK(diff.changed_regions.size() <= 2000);
  FUZZ_CHECK(diff.similarity >= 0 && diff.similarity <= 1);
  FUZZ_CHECK(diff.changed_pixels == 0 || diff.changed_bounds);
  for (const auto& region : diff.changed_regions) {
    FUZZ_CHECK(region.width >= 1 && region.height >= 1);
    FUZZ_CHECK(std::uint64_t{region.x} + region.width <= diff.canvas_width);
    FUZZ_CHECK(std::uint64_t{region.y} + region.height <= diff.canvas_height);
    const auto& b = *diff.changed_bounds;
    FUZZ_CHECK(region.x >= b.x && region.y >= b.y && region.x + region.width <= b.x + b.width &&
               region.y + region.height <= b.y + b.height);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t flags = in.byte();
  comparison::binary::BinaryCompareOptions options;
  options.alignment = (flags & 1) != 0 ? "center" : "topLeft";
  options.threshold = in.byte();
  // One axis may be shifted far (the offset is then cut to fit), never both: a canvas of millions of
  // pixels only makes a run slow.
  const bool far = (flags & 6) != 0;
  const std::int32_t shift = far ? in.signed16() : in.byte() % 8;
  const std::int32_t other = in.byte() % 8;
  options.offset_x = (flags & 4) != 0 ? other : shift;
  options.offset_y = (flags & 4) != 0 ? shift : other;
  options.previews = (flags & 8) != 0;
  for (int regions = in.byte() % 4; regions > 0; --regions)
    options.ignore_regions.push_back({in.signed16() % 64, in.signed16() % 64, in.byte() + 1u, in.byte() + 1u});
  const bool scaled = (flags & 16) != 0;
  DecodedImage left = image(in, scaled);
  DecodedImage right = image(in, scaled);

  comparison::binary::PixelRequest request;
  request.previews = options.previews;
  // The full-size rule over the same pixels, standing in for decoding the files again.
  request.full_size = [&](std::uint64_t) {
    return comparison::binary::compare_full_size(left.image, right.image, options.threshold);
  };
  const DecodedImage left_copy = left;
  check(comparison::binary::compare_decoded(left, right, options, 1, 1, request));

  const comparison::binary::FullSizeDecoder decoder = [&](const std::filesystem::path& path, std::uint32_t) {
    return std::optional(path == "left" ? left.image : right.image);
  };
  const std::size_t band_bytes = std::size_t{left.image.width} * 4 * (1 + flags / 32);
  FUZZ_CHECK(comparison::binary::banded_full_size_change("left", "right", 0, options.threshold, decoder, band_bytes) ==
             comparison::binary::compare_full_size(left.image, right.image, options.threshold));

  comparison::binary::BinaryCompareOptions same;
  same.alignment = options.alignment;
  same.threshold = 0;
  request.previews = false;
  request.full_size = [&](std::uint64_t) {
    return comparison::binary::compare_full_size(left_copy.image, left_copy.image, 0);
  };
  const auto itself = comparison::binary::compare_decoded(left_copy, left_copy, same, 1, 1, request);
  check(itself);
  if (itself.diff) {
    FUZZ_CHECK(itself.diff->changed_pixels == 0);
    FUZZ_CHECK(itself.diff->maximum_channel_delta == 0);
  }
  return 0;
}
