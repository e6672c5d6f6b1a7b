// Decoding and encoding in every encoding: the first byte chooses the encoding, the rest are the
// bytes to decode, and also (as UTF-8, invalid parts replaced) the text to encode. Decoding always
// gives valid UTF-8; what encodes decodes back to the same text; every replacement is traced to
// a stretch that starts at a U+FFFD, one stretch a line at most, and keys come out and go back in.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fuzz_check.hpp"
#include "base/encodings/replaced_stretches.hpp"
#include "base/encodings/text_encoding.hpp"
#include "base/encodings/utf8.hpp"

namespace {

using namespace quorvel;
using encodings::TextEncoding;
using encodings::WhatwgEncoding;

std::vector<TextEncoding> every_encoding() {
  std::vector<TextEncoding> all;
  for (std::size_t i = 0; i < encodings::whatwg_encoding_count; ++i) all.emplace_back(static_cast<WhatwgEncoding>(i));
  for (bool big_endian : {false, true}) {
    for (bool with_bom : {false, true}) {
      all.emplace_back(TextEncoding::Utf16{big_endian, with_bom});
      all.emplace_back(TextEncoding::Utf32{big_endian, with_bom});
    }
  }
  for (auto page : {encodings::CodePage::Ibm037, encodings::CodePage::Ibm500, encodings::CodePage::Ibm1047,
                    encodings::CodePage::Ibm1140})
    all.emplace_back(TextEncoding::Ebcdic{page});
  return all;
}

// The Japanese encoders map a few characters to others (U+00A5 to "\", U+2212 to U+FF0D,
// half-width katakana to full-width), so for them only a second round trip is exact.
bool maps_characters(const TextEncoding& encoding) {
  const auto w = encoding.whatwg();
  return w == WhatwgEncoding::EucJp || w == WhatwgEncoding::Iso2022Jp || w == WhatwgEncoding::ShiftJis;
}

std::string_view without_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

void check_encoding(const TextEncoding& encoding, const std::string& text) {
  auto bytes = encoding.encode(text);
  if (!bytes) {
    const auto& report = bytes.error();
    FUZZ_CHECK(!report.characters.empty() && report.characters.size() <= 5);
    FUZZ_CHECK(report.total >= report.characters.size());
    FUZZ_CHECK(report.encoding == encoding.name());
    for (const auto& c : report.characters) FUZZ_CHECK(!c.character.empty() && text.find(c.character) != std::string::npos);
    return;
  }
  const auto back = encoding.decode(*bytes);
  FUZZ_CHECK(back.replaced_bytes == 0);
  if (!maps_characters(encoding)) {
    FUZZ_CHECK(without_marks(back.text) == without_marks(text));
    return;
  }
  auto again = encoding.encode(back.text);
  FUZZ_CHECK(again.has_value() && *again == *bytes);
}

void check_stretches(const TextEncoding& encoding, std::string_view bytes, const std::string& text,
                     std::uint64_t replaced_bytes) {
  // Asked only of texts with replacements, as the reader does.
  if (replaced_bytes == 0) return;
  const auto stretches = encodings::replaced_stretches(encoding, bytes, text);
  FUZZ_CHECK(!stretches.empty());
  std::size_t after = 0;
  for (const auto& stretch : stretches) {
    FUZZ_CHECK(stretch.offset >= after);
    FUZZ_CHECK(text.compare(stretch.offset, 3, encodings::replacement_character) == 0);
    const auto next_break = text.find_first_of("\r\n", stretch.offset);
    after = next_break == std::string::npos ? text.size() : next_break + 1;
  }
  std::string keyed = encodings::with_replaced_keys(text, stretches);
  FUZZ_CHECK(keyed.size() >= text.size());
  encodings::remove_replaced_keys(keyed);
  FUZZ_CHECK(keyed == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<TextEncoding> all = every_encoding();
  std::string_view input = fuzz::as_text(data, size);
  const TextEncoding& encoding = all[fuzz::take_byte(input) % all.size()];
  const auto decoded = encoding.decode(input);
  FUZZ_CHECK(encodings::is_valid_utf8(decoded.text));
  FUZZ_CHECK(decoded.replaced_bytes <= input.size());
  check_stretches(encoding, input, decoded.text, decoded.replaced_bytes);
  check_encoding(encoding, decoded.text);
  check_encoding(encoding, encodings::lossy_utf8(input));
  return 0;
}
