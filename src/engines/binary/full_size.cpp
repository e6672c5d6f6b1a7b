/*
 * Measures how two images differ at full size: the number of changed pixels, the box around them
 * and the largest difference. full_size_change picks the route by pixel count: decoding in
 * parallel, one after the other, or in bands that never hold both images. The banded route
 * fingerprints rows and compares only those that differ. Each route feeds rows in ascending order
 * to a ChangeTally, and an empty result means that no measure could be made, not that nothing
 * changed. map_full_size_box scales the box to a canvas.
 */
#include "engines/binary/full_size.hpp"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engines/binary/pixel_rows.hpp"
#include "formats/image/decode.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

using image_decode::RgbaImage;

namespace {

// Must hold before rows are addressed by offset. The product is widened first, so large sizes do
// not wrap at 32 bits.
bool holds_pixels(const RgbaImage& image) {
  return image.pixels.size() >= std::size_t{image.width} * image.height * 4;
}

// Seeded once a process, so rows cannot be made to collide on purpose.
std::uint64_t row_seed() {
  // A function-local static is initialised once even when threads arrive together. Fingerprints
  // are comparable only under one seed, so it must not change between the two images.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }();
  return seed;
}

// The caller must have checked holds_pixels, and y must be below the height, or this reads past
// the buffer.
XXH128_hash_t row_fingerprint(const RgbaImage& image, std::uint32_t y) {
  const std::size_t row = std::size_t{image.width} * 4;
  return XXH3_128bits_withSeed(image.pixels.data() + y * row, row, row_seed());
}

// The count, box and largest difference of compared rows, added to as rows come, in storage order.
struct ChangeTally {
  FullSizeChange change;
  std::optional<ChangedBox> box;

  void add_row(const std::uint8_t* left, const std::uint8_t* right, std::uint32_t width, std::uint32_t y,
               std::uint8_t threshold) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t difference = pixel_difference(left + std::size_t{x} * 4, right + std::size_t{x} * 4);
      // Taken before the threshold test, so the largest difference also covers pixels that do not
      // count as changed.
      change.maximum_delta = std::max(change.maximum_delta, difference);
      // The threshold itself is still unchanged: at 16, a difference of 16 is skipped and 17 is
      // counted.
      if (difference <= threshold) continue;
      ++change.count;
      if (!box) {
        box = ChangedBox{x, y, x, y};
        continue;
      }
      box->min_x = std::min(box->min_x, x);
      box->max_x = std::max(box->max_x, x);
      // Rows come in ascending order, so the latest changed row is the lowest one and min_y stays
      // as first set. Feeding rows out of order would break the box.
      box->max_y = y;
    }
  }

  FullSizeChange result() const {
    FullSizeChange out = change;
    // Without a changed pixel the box fields keep their defaults, so count tells whether there is
    // a box.
    if (box) {
      out.x = box->min_x;
      out.y = box->min_y;
      // Both edges are inclusive, hence the 1: columns 3 to 5 give a width of 3.
      out.width = box->max_x - box->min_x + 1;
      out.height = box->max_y - box->min_y + 1;
    }
    return out;
  }
};

}  // namespace

std::optional<RgbaImage> decode_full_size(const std::filesystem::path& path, std::uint32_t frame) {
  // The flag is set just for this decoding, and the destructor clears it on every way out, the
  // early return included. It writes false, not the value found before.
  struct FullSizeScope {
    FullSizeScope() { image_decode::FULL_SIZE = true; }
    ~FullSizeScope() { image_decode::FULL_SIZE = false; }
  } scope;
  auto decoded = image_decode::decode(path, frame, [] { return false; });
  if (!decoded) return std::nullopt;
  return std::move(decoded->image);
}

// Sizes must match exactly and both buffers must hold all their rows; otherwise there is no
// measure.
std::optional<FullSizeChange> compare_full_size(const RgbaImage& left, const RgbaImage& right,
                                                std::uint8_t threshold) {
  if (left.width != right.width || left.height != right.height) return std::nullopt;
  const std::size_t count = std::size_t{left.width} * left.height;
  if (left.pixels.size() < count * 4 || right.pixels.size() < count * 4) return std::nullopt;
  ChangeTally tally;
  const std::size_t row = std::size_t{left.width} * 4;
  for (std::uint32_t y = 0; y < left.height; ++y)
    tally.add_row(left.pixels.data() + y * row, right.pixels.data() + y * row, left.width, y, threshold);
  return tally.result();
}

std::optional<FullSizeChange> banded_full_size_change(const std::filesystem::path& left,
                                                      const std::filesystem::path& right, std::uint32_t frame,
                                                      std::uint8_t threshold, const FullSizeDecoder& decoder,
                                                      std::size_t band_bytes) {
  // The left image is needed first for its row fingerprints alone, 16 bytes a row instead of the
  // pixels.
  std::optional<RgbaImage> image = decoder(left, frame);
  if (!image || !holds_pixels(*image)) return std::nullopt;
  const std::uint32_t width = image->width;
  const std::uint32_t height = image->height;
  std::vector<XXH128_hash_t> left_rows(height);
  for (std::uint32_t y = 0; y < height; ++y) left_rows[y] = row_fingerprint(*image, y);
  // Released before the right side is decoded, so that two full images are never in memory
  // together.
  image.reset();

  // Every later decoding must match the first one's size, since the row offsets and fingerprints
  // rest on it. This also catches a file replaced by one of another size between decodings.
  const auto decode_alike = [&](const std::filesystem::path& path) {
    std::optional<RgbaImage> decoded = decoder(path, frame);
    if (decoded && (decoded->width != width || decoded->height != height || !holds_pixels(*decoded)))
      decoded.reset();
    return decoded;
  };
  image = decode_alike(right);
  if (!image) return std::nullopt;
  // Rows of equal fingerprints hold equal pixels, whose difference is 0.
  std::vector<std::uint32_t> differing;
  for (std::uint32_t y = 0; y < height; ++y)
    if (!XXH128_isEqual(row_fingerprint(*image, y), left_rows[y])) differing.push_back(y);
  left_rows = {};

  const std::size_t row = std::size_t{width} * 4;
  // At least one row, even when a row is larger than the band, or the loop would not advance. The
  // inner 1 avoids dividing by zero for a width of 0. With 4,000-byte rows and 10,000 band bytes,
  // a band has 2 rows.
  const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / std::max<std::size_t>(row, 1));
  // One side's rows `differing[first .. end)`, copied out before its image goes.
  std::vector<std::uint8_t> band;
  std::size_t first = 0;
  std::size_t end = 0;
  bool band_is_right = true;
  const auto keep_band = [&](const RgbaImage& from, std::size_t start) {
    band = {};
    first = start;
    end = std::min(differing.size(), start + band_rows);
    band.resize((end - first) * row);
    for (std::size_t i = first; i < end; ++i)
      std::memcpy(band.data() + (i - first) * row, from.pixels.data() + differing[i] * row, row);
  };

  ChangeTally tally;
  // Equal images end here after one decoding of each side.
  if (differing.empty()) return tally.result();
  keep_band(*image, 0);
  image.reset();
  // Sides alternate, so each decoding finishes one band and supplies the next. With 5 differing
  // rows and bands of 2, the right side's rows 0-1 meet the left, the left's 2-3 meet the right,
  // and the right's 4 meets the left: three decodings after the first two.
  while (true) {
    // The band's rows against the other side, decoded again.
    image = decode_alike(band_is_right ? left : right);
    // A failure midway drops the partial tally, since a count of some rows would pass for the
    // whole.
    if (!image) return std::nullopt;
    for (std::size_t i = first; i < end; ++i) {
      const std::uint8_t* kept = band.data() + (i - first) * row;
      const std::uint8_t* decoded = image->pixels.data() + differing[i] * row;
      // Whichever side was kept, the left row is passed first.
      tally.add_row(band_is_right ? decoded : kept, band_is_right ? kept : decoded, width, differing[i], threshold);
    }
    if (end == differing.size()) break;
    // The next band must be copied before the image is released, and the side flips because the
    // band now comes from the image just decoded.
    keep_band(*image, end);
    band_is_right = !band_is_right;
    image.reset();
  }
  return tally.result();
}

std::optional<FullSizeChange> full_size_change(const std::filesystem::path& left, const std::filesystem::path& right,
                                               std::uint64_t full_pixels, std::uint32_t frame,
                                               std::uint8_t threshold, const FullSizeDecoder& decoder) {
  if (full_pixels > FULL_SIZE_LIMIT) return banded_full_size_change(left, right, frame, threshold, decoder);
  std::optional<RgbaImage> left_image;
  std::optional<RgbaImage> right_image;
  if (full_pixels > FULL_SIZE_SIDE_BY_SIDE) {
    left_image = decoder(left, frame);
    // Spares decoding the right image when there is nothing to compare it with.
    if (!left_image) return std::nullopt;
    right_image = decoder(right, frame);
  } else {
    // The worker writes right_image by reference, so it must be joined before that is read.
    auto worker = threads::ScopedThread::start({}, [&] { right_image = decoder(right, frame); });
    left_image = decoder(left, frame);
    if (worker) {
      if (!worker->join()) return std::nullopt;
    } else {
      // No worker could be started, so this thread decodes the right image itself.
      right_image = decoder(right, frame);
    }
  }
  if (!left_image || !right_image) return std::nullopt;
  return compare_full_size(*left_image, *right_image, threshold);
}

domain::ImageDifferenceBounds map_full_size_box(const FullSizeChange& change, std::uint32_t canvas_width,
                                                std::uint32_t canvas_height, std::uint32_t full_width,
                                                std::uint32_t full_height) {
  // A zero size becomes 1 so that the divisions below are defined.
  const std::uint64_t fw = full_width == 0 ? 1 : full_width;
  const std::uint64_t fh = full_height == 0 ? 1 : full_height;
  const std::uint64_t w = canvas_width;
  const std::uint64_t h = canvas_height;
  domain::ImageDifferenceBounds box;
  // Multiplied in 64 bits before dividing, to keep precision: x 4,000 of 8,000 on a canvas of
  // 1,000 gives 500. The cap keeps the origin on the canvas.
  box.x = static_cast<std::uint32_t>(std::min(change.x * w / fw, w == 0 ? 0 : w - 1));
  box.y = static_cast<std::uint32_t>(std::min(change.y * h / fh, h == 0 ? 0 : h - 1));
  // At least 1, so a small change stays visible: 5 x 1,000 / 8,000 would round down to 0.
  box.width = static_cast<std::uint32_t>(std::max<std::uint64_t>(change.width * w / fw, 1));
  box.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(change.height * h / fh, 1));
  return box;
}

}  // namespace quorvel::comparison::binary
