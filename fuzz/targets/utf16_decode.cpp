// The UTF-16 decoder: each vectorised level the processor has must decode exactly as the plain
// one, in both byte orders, as final and as partial input; the text is always valid UTF-8.

#include <cstdint>

#include "driver/fuzz_check.hpp"
// The levels are the encodings module's own; comparing them is what this target is for.
#include "base/encodings/internal/simd_level.hpp"
#include "base/encodings/internal/utf16.hpp"
#include "base/encodings/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::encodings;
  const std::string_view bytes = quorvel::fuzz::as_text(data, size);
  for (bool big_endian : {false, true}) {
    for (bool final_input : {true, false}) {
      const Counted plain = decode_utf16_at(SimdLevel::Portable, bytes, big_endian, final_input);
      FUZZ_CHECK(is_valid_utf8(plain.text));
      FUZZ_CHECK(plain.replaced_bytes <= bytes.size());
      const Counted best = decode_utf16(bytes, big_endian, final_input);
      FUZZ_CHECK(best.text == plain.text && best.replaced_bytes == plain.replaced_bytes);
      for (auto level : {SimdLevel::Sse42, SimdLevel::Avx2}) {
        if (!simd_level_supported(level)) continue;
        const Counted vector = decode_utf16_at(level, bytes, big_endian, final_input);
        FUZZ_CHECK(vector.text == plain.text);
        FUZZ_CHECK(vector.replaced_bytes == plain.replaced_bytes);
      }
    }
  }
  return 0;
}
