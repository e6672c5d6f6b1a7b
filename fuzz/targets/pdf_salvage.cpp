// The strings between BT and ET of raw bytes: the salvaged text is valid UTF-8, ends with a line
// feed and starts with no white space (a string keeps its own line breaks inside).

#include <cstdint>
#include <string>

#include "formats/pdf/pdf_salvage.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string text = comparison::document::salvaged_strings(fuzz::as_text(data, size));
  FUZZ_CHECK(encodings::is_valid_utf8(text));
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  FUZZ_CHECK(!text.starts_with("\n") && !text.starts_with(" "));
  return 0;
}
