#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/domain/image_records.hpp"

namespace quorvel::comparison::binary {

inline constexpr std::uint32_t REGION_TILE = 16;
inline constexpr std::size_t MAXIMUM_REGIONS = 2'000;

struct ChangedRegions {
  // Sorted from the top, at most MAXIMUM_REGIONS.
  std::vector<domain::ImageDifferenceBounds> regions;
  // How many were found before the list was cut.
  std::size_t found = 0;
};

// The changed areas of a canvas-sized mask: 16×16 tiles that hold a change, joined with their
// side neighbours (not corners), each measured by the changed pixels inside it.
ChangedRegions find_regions(std::span<const std::uint8_t> changed_mask, std::uint32_t width, std::uint32_t height);

}  // namespace quorvel::comparison::binary
