// The Photoshop composite reader: any bytes give an image of width × height × 4 bytes within
// the header limits, or a failure with a reason.

#include <cstdint>
#include <string_view>

#include "formats/image/psd/read_image.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const fuzz::InputFile file(fuzz::as_text(data, size));
  const auto result = comparison::image_decode::psd::read_image(file.path(), [] { return false; });
  if (!result) {
    FUZZ_CHECK(!result.error().reason.empty());
    return 0;
  }
  const auto& image = result->image;
  FUZZ_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  FUZZ_CHECK(image.width <= 65'535 && image.height <= 65'535);
  FUZZ_CHECK(std::uint64_t{image.width} * image.height <= 120'000'000);
  return 0;
}
