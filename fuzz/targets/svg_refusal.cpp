// The SVG refusal checks: any text gives at most one reason, a sentence about the drawing, and
// the same again when asked twice; the checks stay linear in the text (the engine's timeout catches
// a pass that is not). A gzip input is decompressed first, as the renderer's reading does, so the
// seed of a 16 KB drawing embedding a 30000×30000 image is refused within the memory the run is
// given (run with -rss_limit_mb=256).

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/image/svg/render.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string drawing(fuzz::as_text(data, size));
  if (drawing.size() > 1 && static_cast<unsigned char>(drawing[0]) == 0x1F &&
      static_cast<unsigned char>(drawing[1]) == 0x8B && comparison::image_decode::svg::gunzip(drawing, 33'554'432))
    return 0;
  const std::string_view input = drawing;
  const auto reason = comparison::image_decode::svg::refusal(input);
  if (reason) {
    FUZZ_CHECK(reason->starts_with("the SVG drawing"));
    FUZZ_CHECK(comparison::image_decode::svg::refusal(input) == reason);
  }
  return 0;
}
