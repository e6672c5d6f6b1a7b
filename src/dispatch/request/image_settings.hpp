#pragma once

#include <cstdint>
#include <vector>

#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::request {

// The image options of a comparison request; a value-initialized record means none was given.
struct ImageSettings {
  // At most 100, in the order given.
  std::vector<domain::ImageIgnoreRegion> ignore_regions;
  // Pixels the right image is shifted right and down (negative: left and up).
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  // Counted from 0; the user counts from 1.
  std::uint32_t frame = 0;
  bool count_metadata = false;
  // A pixel counts as changed only when a colour channel changes by more than this.
  std::uint8_t threshold = 16;

  friend bool operator==(const ImageSettings&, const ImageSettings&) = default;
};

}  // namespace quorvel::comparison::request
