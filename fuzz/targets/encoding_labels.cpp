// The encoding names and WHATWG labels users write: a name that reads gives a name that reads
// back to the same encoding, and every WHATWG label is also a name.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const auto named = encodings::TextEncoding::from_name(text);
  if (named) {
    const std::string name = named->name();
    FUZZ_CHECK(encodings::is_valid_utf8(name));
    FUZZ_CHECK(encodings::TextEncoding::from_name(name) == named);
  }
  const auto labelled = encodings::from_whatwg_label(text);
  if (labelled) {
    FUZZ_CHECK(named.has_value());
    if (const auto w = labelled->whatwg()) FUZZ_CHECK(encodings::from_whatwg_label(encodings::whatwg_name(*w)));
  }
  return 0;
}
