#include "comparison/binary/pixel_comparison.hpp"

namespace quorvel::comparison::binary {

PixelOutcome compare_pixels(const std::filesystem::path&, const std::filesystem::path&, const BinaryCompareOptions&,
                            std::uint32_t, std::uint32_t) {
  return PixelOutcome{};
}

}  // namespace quorvel::comparison::binary
