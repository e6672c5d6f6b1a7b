#include "engines/binary/full_size.hpp"

#include <algorithm>

#include "engines/binary/pixel_rows.hpp"
#include "formats/image/decode.hpp"
#include "base/threads/scoped_thread.hpp"

namespace quorvel::comparison::binary {

using image_decode::RgbaImage;

std::optional<RgbaImage> decode_full_size(const std::filesystem::path& path, std::uint32_t frame) {
  struct FullSizeScope {
    FullSizeScope() { image_decode::FULL_SIZE = true; }
    ~FullSizeScope() { image_decode::FULL_SIZE = false; }
  } scope;
  auto decoded = image_decode::decode(path, frame, [] { return false; });
  if (!decoded) return std::nullopt;
  return std::move(decoded->image);
}

std::optional<FullSizeChange> compare_full_size(const RgbaImage& left, const RgbaImage& right,
                                                std::uint8_t threshold) {
  if (left.width != right.width || left.height != right.height) return std::nullopt;
  const std::size_t count = std::size_t{left.width} * left.height;
  if (left.pixels.size() < count * 4 || right.pixels.size() < count * 4) return std::nullopt;
  FullSizeChange change;
  std::optional<ChangedBox> box;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t difference = pixel_difference(left.pixels.data() + i * 4, right.pixels.data() + i * 4);
    change.maximum_delta = std::max(change.maximum_delta, difference);
    if (difference <= threshold) continue;
    ++change.count;
    const auto x = static_cast<std::uint32_t>(i % left.width);
    const auto y = static_cast<std::uint32_t>(i / left.width);
    if (!box) {
      box = ChangedBox{x, y, x, y};
      continue;
    }
    box->min_x = std::min(box->min_x, x);
    box->max_x = std::max(box->max_x, x);
    box->max_y = y;
  }
  if (box) {
    change.x = box->min_x;
    change.y = box->min_y;
    change.width = box->max_x - box->min_x + 1;
    change.height = box->max_y - box->min_y + 1;
  }
  return change;
}

std::optional<FullSizeChange> full_size_change(const std::filesystem::path& left, const std::filesystem::path& right,
                                               std::uint64_t full_pixels, std::uint32_t frame,
                                               std::uint8_t threshold, const FullSizeDecoder& decoder) {
  std::optional<RgbaImage> left_image;
  std::optional<RgbaImage> right_image;
  if (full_pixels > FULL_SIZE_SIDE_BY_SIDE) {
    left_image = decoder(left, frame);
    if (!left_image) return std::nullopt;
    right_image = decoder(right, frame);
  } else {
    auto worker = threads::ScopedThread::start({}, [&] { right_image = decoder(right, frame); });
    left_image = decoder(left, frame);
    if (worker) {
      if (!worker->join()) return std::nullopt;
    } else {
      right_image = decoder(right, frame);
    }
  }
  if (!left_image || !right_image) return std::nullopt;
  return compare_full_size(*left_image, *right_image, threshold);
}

domain::ImageDifferenceBounds map_full_size_box(const FullSizeChange& change, std::uint32_t canvas_width,
                                                std::uint32_t canvas_height, std::uint32_t full_width,
                                                std::uint32_t full_height) {
  const std::uint64_t fw = full_width == 0 ? 1 : full_width;
  const std::uint64_t fh = full_height == 0 ? 1 : full_height;
  const std::uint64_t w = canvas_width;
  const std::uint64_t h = canvas_height;
  domain::ImageDifferenceBounds box;
  box.x = static_cast<std::uint32_t>(std::min(change.x * w / fw, w == 0 ? 0 : w - 1));
  box.y = static_cast<std::uint32_t>(std::min(change.y * h / fh, h == 0 ? 0 : h - 1));
  box.width = static_cast<std::uint32_t>(std::max<std::uint64_t>(change.width * w / fw, 1));
  box.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(change.height * h / fh, 1));
  return box;
}

}  // namespace quorvel::comparison::binary
