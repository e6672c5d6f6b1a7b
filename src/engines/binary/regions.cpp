/*
 * Reduces a per-pixel change mask to a list of rectangles. One pass over the mask shrinks the
 * changes in each tile to a tight box, then a flood fill over the tile grid joins touching tiles
 * and their boxes. The result is sorted and cut, with the full count kept beside it.
 */
#include "engines/binary/regions.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvel::comparison::binary {

namespace {

// Both corners are inclusive, so a single pixel has equal minimum and maximum.
struct Box {
  std::uint32_t min_x, min_y, max_x, max_y;
  void merge(const Box& other) noexcept {
    min_x = std::min(min_x, other.min_x);
    min_y = std::min(min_y, other.min_y);
    max_x = std::max(max_x, other.max_x);
    max_y = std::max(max_y, other.max_y);
  }
};

}  // namespace

ChangedRegions find_regions(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height) {
  ChangedRegions out;
  if (width == 0 || height == 0 || mask.size() < std::size_t{width} * height) return out;
  // Rounds up so that a partial tile at the edge counts: width 40 gives (40 + 15) / 16 = 3
  // columns.
  const std::uint32_t columns = (width + REGION_TILE - 1) / REGION_TILE;
  const std::uint32_t rows = (height + REGION_TILE - 1) / REGION_TILE;
  std::vector<std::optional<Box>> tiles(std::size_t{columns} * rows);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = mask.data() + std::size_t{y} * width;
    const std::size_t tile_row = std::size_t{y / REGION_TILE} * columns;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Most of a mask is clear: eight clear bytes are passed over at once.
      if (x + 8 <= width) {
        std::uint64_t eight = 0;
        // memcpy reads the eight bytes whatever their alignment. On a clear run, adding 7 and then
        // the loop's ++x moves on by eight.
        std::memcpy(&eight, row + x, 8);
        if (eight == 0) {
          x += 7;
          continue;
        }
      }
      if (row[x] == 0) continue;
      auto& tile = tiles[tile_row + x / REGION_TILE];
      if (tile) tile->merge(Box{x, y, x, y});
      else tile = Box{x, y, x, y};
    }
  }
  std::vector<std::uint8_t> visited(tiles.size(), 0);
  std::vector<std::size_t> stack;
  std::vector<domain::ImageDifferenceBounds> found;
  for (std::size_t start = 0; start < tiles.size(); ++start) {
    if (!tiles[start] || visited[start]) continue;
    // Tiles are marked when pushed, not when popped, so no tile enters the stack twice.
    visited[start] = 1;
    stack.push_back(start);
    Box region = *tiles[start];
    while (!stack.empty()) {
      const std::size_t tile = stack.back();
      stack.pop_back();
      region.merge(*tiles[tile]);
      const std::size_t tx = tile % columns;
      const std::size_t ty = tile / columns;
      auto visit = [&](std::size_t next) {
        if (tiles[next] && !visited[next]) {
          visited[next] = 1;
          stack.push_back(next);
        }
      };
      // The column checks keep tile - 1 and tile + 1 from wrapping into another row of the grid.
      if (tx > 0) visit(tile - 1);
      if (tx + 1 < columns) visit(tile + 1);
      if (ty > 0) visit(tile - columns);
      if (ty + 1 < rows) visit(tile + columns);
    }
    // The + 1 turns inclusive corners into sizes: changes from x 5 to x 20 give a width of 16.
    found.push_back({region.min_x, region.min_y, region.max_x - region.min_x + 1, region.max_y - region.min_y + 1});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  // Counted after sorting but before the cut, which drops the regions that start lowest.
  out.found = found.size();
  if (found.size() > MAXIMUM_REGIONS) found.resize(MAXIMUM_REGIONS);
  out.regions = std::move(found);
  return out;
}

}  // namespace quorvel::comparison::binary
