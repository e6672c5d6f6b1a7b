// Decoding bytes whose encoding is not named: the first byte chooses the fallback encoding (or
// none), the rest are the bytes. What decodes is valid UTF-8, and decoding the bytes again with
// the encoding found gives the same result.

#include <cstdint>
#include <optional>

#include "driver/fuzz_check.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/unicode_detection.hpp"
#include "base/encodings/utf8.hpp"
#include "detection/sources/decode_detected.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using encodings::TextEncoding;
  std::string_view bytes = fuzz::as_text(data, size);
  const std::uint8_t choice = fuzz::take_byte(bytes);
  std::optional<TextEncoding> fallback;
  if (choice < encodings::whatwg_encoding_count) fallback = TextEncoding(static_cast<encodings::WhatwgEncoding>(choice));
  const auto decoded = sources::decode_detected(bytes, fallback);
  if (decoded) {
    FUZZ_CHECK(encodings::is_valid_utf8(decoded->text));
    FUZZ_CHECK(decoded->encoding.decode(bytes) == *decoded);
  }
  for (const bool whole : {false, true}) {
    if (const auto unicode = encodings::detect_unicode(bytes, whole)) {
      FUZZ_CHECK(std::holds_alternative<TextEncoding::Utf16>(unicode->form()) ||
                 std::holds_alternative<TextEncoding::Utf32>(unicode->form()));
    }
  }
  return 0;
}
