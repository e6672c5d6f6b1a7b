// The RTF stripper on any bytes: it never fails, always gives valid UTF-8, and runs in one pass
// (the engine's timeout stands for the linear-time check).

#include <cstdint>

#include "formats/office/rtf/strip_rtf.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string text = comparison::document::strip_rtf(fuzz::as_text(data, size));
  FUZZ_CHECK(encodings::is_valid_utf8(text));
  FUZZ_CHECK(encodings::trim_unicode_white_space(text).size() == text.size());
  (void)comparison::document::rtf_font_encodings(fuzz::as_text(data, size));
  return 0;
}
