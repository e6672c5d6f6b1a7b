// The UTF-8 validator: each vectorised level the processor has must find the same end of the
// valid prefix as the plain one, at every alignment and with the input cut short; and the check of
// bytes that come in pieces must judge the input as the whole check does, wherever it is cut.

#include <cstdint>
#include <string>

#include "driver/fuzz_check.hpp"
// The levels are the encodings module's own; comparing them is what this target is for.
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::encodings;
  const std::string_view input = quorvel::fuzz::as_text(data, size);
  // Copies at each offset from a fresh allocation, so blocks straddle alignments differently.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::string padded(shift, 'a');
    padded += input;
    const std::string_view bytes = std::string_view(padded).substr(shift);
    const std::size_t plain = plain_valid_utf8_end(bytes, 0);
    FUZZ_CHECK(plain <= bytes.size());
    for (auto level : {SimdLevel::Portable, SimdLevel::Sse42, SimdLevel::Avx2}) {
      if (!simd_level_supported(level)) continue;
      FUZZ_CHECK(valid_utf8_prefix_at(level, bytes) == plain);
    }
    FUZZ_CHECK(valid_utf8_prefix(bytes) == plain);
    FUZZ_CHECK(is_valid_utf8(bytes.substr(0, plain)));
  }
  // Pieces of 1 to 8 bytes, their sizes taken from the input itself.
  Utf8Check check;
  bool open = true;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t piece = 1 + static_cast<unsigned char>(input[pos]) % 8;
    open = check.add(input.substr(pos, piece)) && open;
    pos += piece;
  }
  FUZZ_CHECK(check.finish() == is_valid_utf8(input));
  FUZZ_CHECK(open || !is_valid_utf8(input));
  return 0;
}
