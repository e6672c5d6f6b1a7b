// Any bytes as a font's ToUnicode stream: the map is built or missing, never a fault, and every
// text in it is valid UTF-8.

#include <cstdint>

#include "driver/fuzz_check.hpp"
#include "base/encodings/utf8.hpp"
#include "formats/pdf/pagelift/internal/fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  QPDF pdf;
  pdf.emptyPDF();
  auto stream = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, std::string(fuzz::as_text(data, size))));
  auto font = QPDFObjectHandle::newDictionary();
  font.replaceKey("/ToUnicode", stream);
  if (auto map = pagelift::get_unicode_map(font)) {
    FUZZ_CHECK(map->size() <= 1'000'000);
    for (const auto& [code, text] : *map) FUZZ_CHECK(encodings::is_valid_utf8(text));
  }
  return 0;
}
