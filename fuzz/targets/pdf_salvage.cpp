// The strings between BT and ET of raw bytes: each salvaged line holds text, ends with a line
// feed and is valid UTF-8.

#include <cstdint>
#include <string>

#include "comparison/document/pdf_salvage.hpp"
#include "driver/fuzz_check.hpp"
#include "encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string text = comparison::document::salvaged_strings(fuzz::as_text(data, size));
  FUZZ_CHECK(encodings::is_valid_utf8(text));
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  FUZZ_CHECK(text.find("\n\n") == std::string::npos && !text.starts_with("\n"));
  return 0;
}
