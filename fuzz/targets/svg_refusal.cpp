// The SVG refusal checks: any text gives at most one reason, a sentence about the drawing, and
// the same again when asked twice; the checks stay linear in the text (the engine's timeout catches
// a pass that is not).

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/image/svg/render.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view input = fuzz::as_text(data, size);
  const auto reason = comparison::image_decode::svg::refusal(input);
  if (reason) {
    FUZZ_CHECK(reason->starts_with("the SVG drawing"));
    FUZZ_CHECK(comparison::image_decode::svg::refusal(input) == reason);
  }
  return 0;
}
