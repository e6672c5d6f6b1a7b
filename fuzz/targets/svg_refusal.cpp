// The SVG refusal checks: any text gives at most one reason, the first the checks find, and a
// text refused stays refused with more bytes after it only when the reason is about nesting or
// effects (the element pass meets them first); the checks stay linear (the engine's timeout
// catches a pass that is not).

#include <cstdint>
#include <string>
#include <string_view>

#include "comparison/image_decode/svg/render.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view input = fuzz::as_text(data, size);
  const auto reason = comparison::image_decode::svg::refusal(input);
  if (reason) {
    FUZZ_CHECK(reason->starts_with("the SVG drawing "));
    FUZZ_CHECK(comparison::image_decode::svg::refusal(input) == reason);
  }
  return 0;
}
