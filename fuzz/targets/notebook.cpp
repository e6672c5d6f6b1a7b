// The notebook test of piped copies: the input is read as a whole text and, cut at a few places,
// as the beginning of a longer one. The beginning is passed over by quotes and brackets alone,
// so deep nesting, unclosed strings and stray brackets must all end in an answer.

#include <cstdint>
#include <string>

#include "detection/notebook.hpp"
#include "driver/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text = fuzz::as_text(data, size);
  const bool whole = detection::is_notebook(text, true);
  // White space may follow a notebook.
  if (whole) FUZZ_CHECK(detection::is_notebook(std::string(text) + "\n ", true));
  for (const std::size_t cut : {size, size / 2, size - size / 4, size == 0 ? 0 : size - 1})
    (void)detection::is_notebook(text.substr(0, cut), false);
  return 0;
}
