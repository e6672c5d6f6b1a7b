// The number tolerance as the user writes it: a finite number of 0 or more, none for blank text,
// or a sentence of the problem; what reads, read again from its shortest spelling, is the same.

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/text_numbers/tolerance.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorvel::comparison::text_numbers::parse_tolerance;
  const std::string_view text = quorvel::fuzz::as_text(data, size);
  const auto read = parse_tolerance(text);
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    // The sentence quotes the text; arguments and stored options reach here as UTF-8.
    if (quorvel::encodings::is_valid_utf8(text)) FUZZ_CHECK(quorvel::encodings::is_valid_utf8(read.error()));
    return 0;
  }
  if (!*read) return 0;
  FUZZ_CHECK(std::isfinite(**read) && **read >= 0);
  const auto again = parse_tolerance(fmt::format("{}", **read));
  FUZZ_CHECK(again && *again && **again == **read);
  return 0;
}
