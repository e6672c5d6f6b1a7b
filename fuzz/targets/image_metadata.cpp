// Image metadata: the input as a file of a format its first byte names, with decoded facts that
// hold the same bytes as an ICC profile when the byte's high bit is set. Every entry is listed
// under its own group, is not blank, and the PNG texts stay within their count and length.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/image/metadata/image_metadata.hpp"
#include "driver/fuzz_check.hpp"
#include "base/encodings/text_scan.hpp"
#include "base/encodings/utf8.hpp"
#include "base/encodings/white_space.hpp"

namespace {

constexpr std::array<std::string_view, 6> FORMATS{"PNG", "JPEG", "TIFF", "WebP", "HEIF", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  namespace meta = comparison::image_metadata;
  std::string_view input = fuzz::as_text(data, size);
  const std::uint8_t choice = fuzz::take_byte(input);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  comparison::image_decode::DecodedFacts facts;
  facts.icc_profile = std::vector<std::uint8_t>(bytes, bytes + input.size());
  meta::ImageMetadataInput request{{bytes, input.size()}, FORMATS[(choice & 0x7F) % FORMATS.size()],
                                   std::pair<std::uint32_t, std::uint32_t>{choice, 1}, choice,
                                   (choice & 0x80) != 0 ? &facts : nullptr};
  std::size_t texts = 0;
  for (const auto& entry : meta::read(request)) {
    FUZZ_CHECK(!encodings::trim_unicode_white_space(entry.value).empty());
    FUZZ_CHECK(encodings::is_valid_utf8(entry.value) && encodings::is_valid_utf8(entry.key));
    if (entry.key.starts_with("png.text.")) {
      ++texts;
      FUZZ_CHECK(entry.group == "PNG text");
      const std::size_t kept = encodings::prefix_length(entry.value, meta::LONGEST_TEXT);
      FUZZ_CHECK(kept == entry.value.size() || (kept + 3 == entry.value.size() && entry.value.ends_with("…")));
    } else {
      FUZZ_CHECK((entry.key.starts_with("image.") && entry.group == "Image") ||
                 (entry.key.starts_with("exif.") && entry.group == "EXIF"));
    }
  }
  FUZZ_CHECK(texts <= meta::MOST_TEXTS);
  return 0;
}
